// Work around fork(): routines run in the parent before the fork, and in
// the parent and the child after it. Each may be null.
#pragma once

bool plat_at_fork(void (*prepare)(), void (*parent)(), void (*child)());
