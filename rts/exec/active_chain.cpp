// The thread's chain of activations: unwinding it, the active and
// recursion tests and the subsystem of a newly initialised program. The
// chain is per thread and needs no lock; a mixed record is taken as one
// only once it is found on the thread's own list.
#include <string.h>
#include "exec/memory_map.h"
#include "exec/program_prologue.h"
#include "exec/program_storage.h"
#include "kernel/debugger_notice.h"
#include "kernel/run_time_errors.h"
#include "kernel/run_time_state.h"
#include "kernel/save_areas.h"
#include "kernel/trace.h"
#include "loader/program_hooks.h"
#include "memory/memory.h"

namespace {

rt_thread_area* area_or_current(rt_thread_area* area) { return area ? area : rt_thread_area_current(); }

// Compares addresses only and never reads through target, which may just as well be an activation.
prog_mixed_record* mixed_find(rt_thread_area* area, const void* target)
{
    for (auto* r = static_cast<prog_mixed_record*>(area->mixed_list); r; r = r->next)
        if (r == target)
            return r;
    return nullptr;
}

// The range includes `from` but not `to`; a null `to` searches to the end of the chain.
bool among(const gen_frame* a, const gen_frame* from, const gen_frame* to)
{
    for (const gen_frame* f = from; f && f != to; f = f->program_ref.caller)
        if (f == a)
            return true;
    return false;
}

bool debugger_attached() { return rt_debugger.call_hook || rt_debugger.notify_event; }

bool compiled_for_debugger(const gen_frame* a)
{
    return a && a->program_ref.program && (a->program_ref.program->options1 & program_option_debugger);
}

// One activation leaves the chain without returning.
void activation_drop(rt_thread_area* area, gen_frame* a, gen_frame* caller)
{
    gen_program_record* header = a->program_ref.program;
    // Callers must read this link beforehand. The program reference stays, as the debugger notice
    // in chain_unwind still needs it.
    a->program_ref.caller = nullptr;
    if (!header)
        return;
    if (!(header->storage_flags & program_storage_no_segments)) {
        // When a program called itself across segments, the activation returned to needs its own
        // segment back: if the caller ran in segment 51 and this one in 52, 51 is loaded again. A
        // missing loader is fatal, because the caller could not continue.
        if (caller && caller->program_ref.program == header && caller->segment != a->segment) {
            gen_load_unit* unit = a->program_2 ? a->program_2->load_unit : nullptr;
            if (!unit || !unit->segment_loader)
                kQt_execerr(rts_error_program_part_not_loaded);
            unit->segment_loader(caller, caller->segment);
        }
        // Only activations from depth 2 up free their local pool here; one at depth 1 keeps it.
        if (a->depth >= 2)
            mem_free_chain(&a->local_pool, 1);
    }
    // Deregistered under the same test as the registration of _kQgprogchain.
    if ((header->storage_flags & program_storage_map_any) && header->local_size && a->storage &&
        xm_map.deregister_area(a->storage->local_storage, header->local_size) != 0 && _kQinit == 3)
        kQt_execerr(rts_error_memory_not_arranged);
    if ((header->options1 & program_option_profiler) && prog_profiler.exit)
        prog_profiler.exit(area, a);
    // This activation will not return to give up the program's lock, so other threads would wait
    // for it forever. It goes last, so the steps above still run with the program held.
    if (header->storage_flags & program_storage_serial) {
        if (rt_savarea_ext* ext = rt_savarea_ext_of(header))
            plat_lock_leave(&ext->program_lock.cs);
    }
}

}  // namespace

// Drops activations until target is the head; a null target empties the chain. An activation given
// as target must be on this thread's chain, since the loop stops only there. Mixed records are
// released first, then activations are dropped, and the debugger is told last.
void chain_unwind(rt_thread_area* thread_area, void* target)
{
    rt_thread_area* area = area_or_current(thread_area);
    auto* old_head = static_cast<gen_frame*>(area->current_frame);
    // Saved now because dropping the head clears its caller link, and the debugger test at the end
    // needs it.
    gen_frame* old_caller = old_head ? old_head->program_ref.caller : nullptr;
    gen_frame* new_head;
    prog_mixed_record* kept;
    prog_mixed_record* mixed = target ? mixed_find(area, target) : nullptr;
    // A mixed record as target stays on the list itself, and the activation it follows becomes the
    // head.
    if (mixed && (mixed->flags & prog_mixed_in_chain)) {
        new_head = mixed->follows;
        kept = mixed;
    } else {
        new_head = static_cast<gen_frame*>(target);
        kept = static_cast<prog_mixed_record*>(area->mixed_list);
        // Skips records that follow an activation about to be dropped. With C called by B called
        // by A and target A, records following C or B go; the first one following A is kept, with
        // all those behind it.
        while (kept && among(kept->follows, old_head, new_head))
            kept = kept->next;
    }
    // The next link is read after the hook has run, so the hook must leave the record itself
    // readable.
    for (auto* r = static_cast<prog_mixed_record*>(area->mixed_list); r && r != kept; r = r->next)
        if (prog_mixed_release)
            prog_mixed_release(0, r->handle);
    area->mixed_list = kept;

    for (gen_frame* a = old_head; a && a != new_head;) {
        gen_frame* caller = a->program_ref.caller;
        // The head moves before the drop, so a segment loader, profiler hook or error raised in it
        // no longer finds the leaving activation on the chain.
        area->current_frame = caller;
        activation_drop(area, a, caller);
        a = caller;
    }
    area->current_frame = new_head;

    // Told once per unwind, for the old head only, however many activations went. Its caller link
    // is set to the new head just for the notice and then cleared again.
    if (old_head && old_head != new_head && debugger_attached() &&
        (compiled_for_debugger(old_head) || compiled_for_debugger(old_caller))) {
        old_head->program_ref.caller = new_head;
        rt_debugger_tell(area, 515, uint32_t(uintptr_t(old_head->program_ref.program)));
        old_head->program_ref.caller = nullptr;
    }
}

namespace {
// Whether activation a counts as the program `header` for the thread.
bool same_program(rt_thread_area* area, const gen_frame* a, const gen_program_record* header)
{
    if (a->program_ref.program != header)
        return false;
    // Without per-context storage the program record alone decides.
    if (!(header->storage_flags & program_storage_per_context))
        return true;
    rt_savarea_ext* ext = rt_savarea_ext_of(header);
    // A context with no slot cannot match: with a count of 2, only contexts 0 and 1 have one.
    if (!ext || !ext->per_context_data || area->data_context >= ext->per_context_count)
        return false;
    void* block = static_cast<void**>(ext->per_context_data)[area->data_context];
    // The null test keeps an empty slot from matching an activation that has no working storage.
    return block && prog_working_storage(a) == block;
}
}  // namespace

int program_is_active(rt_thread_area* thread_or_null, const gen_program_record* header)
{
    rt_thread_area* area = area_or_current(thread_or_null);
    for (auto* a = static_cast<const gen_frame*>(area->current_frame); a; a = a->program_ref.caller)
        if (same_program(area, a, header))
            return 1;
    return 0;
}

// The walk starts at the caller, so the activation does not count itself; A calling B calling A
// answers 1 for the inner A. The activation's own thread, where set, supplies the data context.
int program_is_recursive(const gen_frame* activation)
{
    const gen_program_record* header = activation->program_ref.program;
    rt_thread_area* area = activation->thread ? static_cast<rt_thread_area*>(activation->thread)
                                              : rt_thread_area_current();
    for (const gen_frame* a = activation->program_ref.caller; a; a = a->program_ref.caller)
        if (same_program(area, a, header))
            return 1;
    return 0;
}

// The list ends at a null pointer, and a null list answers 0. The second comparison also finds
// programs that have no save-area extension.
int program_in_list(const gen_program_record* const* list, const void* load_header)
{
    for (; list && *list; ++list) {
        rt_savarea_ext* ext = rt_savarea_ext_of(*list);
        if ((ext && ext->load_header == load_header) || (*list)->loader_interface == load_header)
            return 1;
    }
    return 0;
}

int call_chain_contains(rt_thread_area* area, ld_entry* module)
{
    ld_program* owner = ld_entry_owner(module);
    if (!owner || !owner->header)
        return 0;
    return program_is_active(area, owner->header);
}

void subsystem_id_inherit(rt_thread_area* thread_area, gen_program_record* header)
{
    // An id once given is kept, so a repeated call changes nothing.
    if (header->subsystem_id || (header->compat_flags & program_compat_no_subsystem))
        return;
    rt_thread_area* area = area_or_current(thread_area);
    auto* caller = static_cast<gen_frame*>(area->current_frame);
    const gen_program_record* caller_program = caller ? caller->program_ref.program : nullptr;
    // The program's own activation may already be the head; its caller is then one link further
    // down.
    if (caller_program == header)
        caller_program = caller->program_ref.caller ? caller->program_ref.caller->program_ref.program : nullptr;
    uint16_t caller_id = caller_program ? caller_program->subsystem_id : 0;
    if (area->debug_run_flags & 0x03) {
        if (header->compat_flags & program_compat_hidden)
            return;
        auto* session = static_cast<prog_debug_session*>(area->debug_session);
        // A program the filter picks out keeps id 0, and the flags set here make later calls leave
        // at the first test.
        if (session && session->filter && session->filter(header->name, 1) != 0) {
            header->compat_flags |= program_compat_hidden | program_compat_no_subsystem;
            return;
        }
        uint16_t id = session ? session->subsystem_id : 0;
        // The larger id wins: session 5 with caller 3 gives 5, with caller 7 gives 7. When the
        // head is the thread's base activation, the session's id stands.
        bool caller_counts = caller && caller != area->base_activation;
        if (caller_counts && caller_id > id)
            id = caller_id;
        header->subsystem_id = id;
    } else {
        header->subsystem_id = caller_id;
    }
    // Both bits of 0x14 must be set; a plain non-zero test would pass with just one.
    if ((*rt_trace_flags_ptr & 0x14) == 0x14 && *rt_trace_level_ptr == 0)
        rt_trace_event(rt_event_subsystem_given, 0, 3u, uint32_t(header->subsystem_id), uint32_t(uintptr_t(header)));
}
