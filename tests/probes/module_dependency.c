/* A library the next one needs; the build leaves it where the dynamic loader does not look. */
__attribute__((visibility("default"))) int dependency_value(void) { return 5; }
