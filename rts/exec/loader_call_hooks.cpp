// Gives the loader, which lies below this layer, what CALL knows of the
// calling program: the call-through routines of entries that are not
// natively callable, and the context of the program that calls (the
// header of the thread's current activation: its caching flag and its
// CALL status byte).
#include "exec/call_by_name.h"
#include "loader/program_hooks.h"
#include "os/library_attach.h"
#include "tarnrun/program_record.h"

namespace {

bool calling_context(ld_calling_context* out)
{
    rt_thread_area* area = rt_thread_area_peek();
    if (!area || !area->current_frame)
        return false;
    const gen_program_record* header = static_cast<const gen_frame*>(area->current_frame)->program_ref.program;
    if (!header)
        return false;
    out->caching = header->call_caching;
    out->status_byte = header->call_status;
    out->program = nullptr;   // the header does not lead to its loader's record
    return true;
}

} // namespace

__attribute__((constructor(os_hook_priority))) static void fill_loader_call_hooks()
{
    ld_program_needs.calling_context = calling_context;
    ld_program_needs.call_through = xe_call_through_for;
}
