// The argument block's walk. No block a generated executable passes holds
// anything for the run-time, so the walk reads none of it.
#include "kernel/tstore_walk.h"

int tstore_walk(void*) { return 0; }
