// What the core dump in the OS layer needs of the kernel above it: the
// expansion of the dump file's template, the calling thread's flags and
// the process trace of the helper's creation.
#include "kernel/file_name_expand.h"
#include "kernel/thread_data.h"
#include "kernel/trace.h"
#include "os/core_dump.h"
#include "os/library_attach.h"

namespace {

uint32_t thread_flags()
{
    rt_thread_area* area = rt_thread_area_peek();
    return area ? area->thread_flags : 0;
}

bool process_trace_wanted() { return rt_trace_on(rt_trace_process, 1); }

void trace_text(uint32_t code, const char* text) { rt_trace_event(rt_event_process_creation, 1, code, text); }

void trace_value(uint32_t code, uint32_t value) { rt_trace_event(rt_event_process_creation, 1, code, value); }

} // namespace

__attribute__((constructor(os_hook_priority))) static void offer_core_dump_needs()
{
    os_core_dump_needs.name_expand = rt_fname_expand;
    os_core_dump_needs.thread_flags = thread_flags;
    os_core_dump_needs.trace_wanted = process_trace_wanted;
    os_core_dump_needs.trace_text = trace_text;
    os_core_dump_needs.trace_value = trace_value;
}
