/* The callee of the CALL benchmark: a small native entry in a shared
   object that the program search finds along COBPATH. */
int CALLTARGET(int x) { return x + 1; }
