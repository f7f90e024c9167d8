// Gives the OS layer's environment routines the run-time environment's
// lock, so that a change of the process environment and the table's reads
// of it never interleave.
#include "iface/environment.h"
#include "os/library_attach.h"
#include "os/process_services.h"

__attribute__((constructor(os_hook_priority))) static void offer_environment_lock()
{
    os_env_needs.lock_enter = env_lock_enter;
    os_env_needs.lock_leave = env_lock_leave;
}
