// Gives the OS layer's module loading, which lies below this layer, the
// trace of a library that does not load: event 0x800000FA with the cause
// as sub-event, when "PGMLOAD" tracing is on at level 3 or lower.
#include "kernel/trace.h"
#include "os/library_attach.h"
#include "os/module_loading.h"

namespace {

constexpr uint32_t trace_level = 3;

void trace_load_failed(uint32_t cause, const char* name, const char* text)
{
    if (!rt_trace_on(rt_trace_pgmload, trace_level))
        return;
    if (cause == os_module_not_loaded)
        rt_trace_event(rt_event_module_failed, trace_level, cause, name, text ? text : "");
    else
        rt_trace_event(rt_event_module_failed, trace_level, cause, name);
}

} // namespace

__attribute__((constructor(os_hook_priority))) static void fill_module_trace_hooks()
{
    __atomic_store_n(&os_module_needs.load_failed, &trace_load_failed, __ATOMIC_RELEASE);
}
