/* A library that exists but cannot load: the library it needs is not on any search path. */
int dependency_value(void);
__attribute__((visibility("default"))) int needs_dependency(void) { return dependency_value() + 1; }
