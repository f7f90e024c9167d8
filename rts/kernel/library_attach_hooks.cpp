// The kernel's work at library attach and detach, registered before the
// attach constructor runs.
#include "kernel/run_time_start.h"
#include "kernel/run_time_state.h"
#include "kernel/run_unit_stop.h"
#include "os/library_attach.h"

__attribute__((constructor(os_hook_priority))) static void register_attach_hooks()
{
    os_hooks.init_word = &_kQinit;
    os_hooks.first_entry_init = rt_first_entry_init;
    os_hooks.set_host_entry = rt_set_host_entry;
    os_hooks.clear_current_frame = rt_clear_current_frame;
    os_hooks.thread_tidy = cobthreadtidy;
    os_hooks.dll_termination = rt_library_closing;
    os_hooks.init_lock_delete = rt_init_lock_delete;
}
