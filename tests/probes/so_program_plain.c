/* A program library without "_kQdllinfo", named as its program: CALL
   "PROGA" finds it along COBPATH as proga.so. */
__attribute__((visibility("default"))) int PROGA(int x) { return x + 100; }
__attribute__((visibility("default"))) int proga_helper(void) { return 5; }
