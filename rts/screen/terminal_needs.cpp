// What the OS layer's terminal-module loading takes from above: the
// calling thread's run-time area and the load error that names a module.
#include "kernel/run_time_errors.h"
#include "kernel/thread_data.h"
#include "os/library_attach.h"
#include "os/terminal_module.h"

namespace {

void* current_area() { return rt_thread_area_current(); }
void load_failed(const char* name) { kQt_ld_error_name(rts_error_module_not_loaded, name); }

__attribute__((constructor(os_hook_priority))) void fill()
{
    os_terminal_needs.current_area = current_area;
    os_terminal_needs.load_failed = load_failed;
}

}   // namespace
