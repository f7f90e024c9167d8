// CANCEL by name and CANCEL of the save-area chain.
#include "exec/cancel_by_name.h"
#include <string.h>
#include "exec/call_by_name.h"
#include "exec/program_storage.h"
#include "os/library_attach.h"
#include "kernel/save_areas.h"
#include "kernel/trace.h"
#include "kernel/tunables.h"
#include "kernel/run_time_errors.h"
#include "loader/load_table.h"
#include "loader/program_hooks.h"
#include "loader/save_area_entries.h"
#include "rts_error_numbers.h"

namespace {

enum : uint32_t { cancel_force = 0x1 };

// The name up to its first space or NUL, at most the table's longest name.
void name_copy(const char* name, char* out)
{
    uint32_t n = 0;
    while (name && n < ld_name_limit && name[n] && name[n] != ' ') {
        out[n] = name[n];
        ++n;
    }
    out[n] = '\0';
}

// The programs of chain 1 (with `marked_only`, per-context ones only),
// newest first, each cancelled through the kind of its first name's
// entry. A program active on this thread is passed over: cancelling it
// would cancel the caller.
void cancel_chain(rt_thread_area* area, bool marked_only)
{
    gen_program_record* header = rt_savarea_walk_begin(savarea_walk_chain1);
    while (header) {
        gen_program_record* next = kQt_rt_savarea_step_p(header);
        bool wanted = !marked_only || (header->storage_flags & program_storage_per_context);
        if (wanted && header->name && !program_is_active(area, header)) {
            ld_entry* e = ld_lookup(area, header->name, nullptr, 0);
            if (e && e->ops && e->ops->cancel)
                e->ops->cancel(area, e, cancel_force);
        }
        header = next;
    }
    rt_savarea_walk_end();
}

// The program of the entry when it is active on a thread and its kind
// would refuse its cancel, else null.
const gen_program_record* running_program(ld_entry* e)
{
    if (ld_program* owner = ld_entry_owner(e))
        return owner->header && ld_program_is_active(owner) ? owner->header : nullptr;
    ld_program view{};
    view.header = (e->flags & ld_bound_to_program) ? ld_bound_header(e) : nullptr;
    if (view.header && !(view.header->storage_flags & program_storage_may_chain) && ld_program_is_active(&view))
        return view.header;
    return nullptr;
}

} // namespace

uint32_t cancel_mode_of_flags(uint32_t flags)
{
    uint32_t mode = flags & 0x1 ? 0 : flags & 0x8 ? 4 : 2;
    if (flags & 0x4)
        mode += 0x21;
    if (flags & 0x10)
        mode += 0x100;
    return mode;
}

uint32_t cancel_default_mode()
{
    switch (rt_default_cancel_mode(1)) {
    case 1: return 2;
    case 2: return 4;
    default: return 0;
    }
}

void cancel_program(rt_thread_area* area, const char* name, uint32_t mode, uint32_t, int require_mark)
{
    if (!area)
        area = rt_thread_area_current();
    if (area->thread_flags & cancel_suppressed)
        return;
    char copy[ld_name_limit + 1];
    name_copy(name, copy);
    if (!copy[0])
        return;
    kQt_ld_tab_atomic_start();
    ld_entry* e = ld_lookup(area, copy, nullptr, 0);
    if (e && (!require_mark || (e->flags & cancel_requires_mark)) && e->ops && e->ops->cancel) {
        // A program still running cannot be cancelled (177). The error is
        // raised here, outside the table's bracket: raised by the kind
        // inside it, the bracket would stay held and the table locked.
        if (const gen_program_record* running = running_program(e)) {
            kQt_ld_tab_atomic_end();
            kQt_ld_error_name(rts_error_cancel_active_program, running->name);
        }
        e->ops->cancel(area, e, mode);
    }
    kQt_ld_tab_atomic_end();
}

namespace {

int cancel_by_flags(uint32_t flags, const char* name);

} // namespace

int CBL_CANCEL(uint32_t flags, const char* name)
{
    if (rt_trace_on(rt_trace_api, 1)) {
        char copy[ld_name_limit + 1];
        name_copy(name, copy);
        rt_trace_event(rt_event_api_entered, 1, uint32_t(rt_api_cbl_cancel), flags, copy);
    }
    int status = cancel_by_flags(flags, name);
    if (rt_trace_on(rt_trace_api, 1))
        rt_trace_event(rt_event_api_left, 1, uint32_t(rt_api_cbl_cancel), uint32_t(status));
    return status;
}

void cobcancel(const char* name)
{
    if (rt_trace_on(rt_trace_api, 1)) {
        char copy[ld_name_limit + 1];
        name_copy(name, copy);
        rt_trace_event(rt_event_api_entered, 1, uint32_t(rt_api_cobcancel), copy);
    }
    cancel_program(nullptr, name, cancel_default_mode(), cancel_lookup_programs, 1);
    rt_trace_api_event(rt_event_api_left, rt_api_cobcancel);
}

namespace {

int cancel_by_flags(uint32_t flags, const char* name)
{
    if (flags & cancel_flags_reserved)
        return cancel_bad_parameter;
    uint32_t chain = flags & (cancel_flag_chain | cancel_flag_chain_marked);
    if (chain == (cancel_flag_chain | cancel_flag_chain_marked))
        return cancel_bad_parameter;
    rt_thread_area* area = rt_thread_area_current();
    if (chain == 0)
        cancel_program(area, name, cancel_mode_of_flags(flags), cancel_lookup_programs, 0);
    else if (!(area->thread_flags & cancel_suppressed))
        cancel_chain(area, chain == cancel_flag_chain_marked);
    return 0;
}

int cancel_after_call(const char* name)
{
    cobcancel(name);
    return 0;
}

}  // namespace

// cobfunc cancels the program it called through this word.
__attribute__((constructor(os_hook_priority))) static void fill_cancel_word() { xe_call_needs.cancel = cancel_after_call; }
