// kQ_fh_set_lasterror: the code goes into both last-error words of the
// caller's run-time area (the marked block's, when the calling code carries
// the context marker) and of the calling thread's.
#include "iface/file_handler_errors.h"
#include "exec/call_glue.h"
#include "kernel/thread_data.h"

rt_thread_area* fh_marked_caller_area(uint32_t block)
{
    return block ? *reinterpret_cast<rt_thread_area**>(uintptr_t(block) + call_context_area_offset) : nullptr;
}

void fh_last_error_store(rt_thread_area* marked, uint32_t code)
{
    rt_thread_area* areas[2] = {marked, rt_thread_area_current()};
    for (rt_thread_area* area : areas)
        if (area) {
            area->fh_last_error = code;
            area->fh_last_error_kept = code;
        }
}

void kQ_fh_set_lasterror(uint32_t code)
{
    uint32_t block = 0, result = 0;
    caller_context_probe(&block, &result);
    fh_last_error_store(fh_marked_caller_area(block), code);
}
