#include "fork_hooks.h"
#include <pthread.h>

bool plat_at_fork(void (*prepare)(), void (*parent)(), void (*child)())
{
    return pthread_atfork(prepare, parent, child) == 0;
}
