// The activation chain on entry and exit, the outermost and recursion
// tests, the Linkage mapping, the switch copy, serial programs and the
// call of a dynamically bound entry. The chain is per thread: no lock.
#include <string.h>
#include "exec/call_glue.h"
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

enum : uint32_t {
    trace_program_entry = 6,
    trace_program_exit = 7,
    trace_program_link = 18,
    debugger_program_entry = 514,
    debugger_program_exit = 515,
    load_unit_other = 0x02,
};

// Entry and exit both ask this, so a registered length is never zero and the two calls to the map
// stay paired as long as the header's flags and size do not change in between.
bool local_storage_mapped(const gen_program_record* header)
{
    return (header->storage_flags & program_storage_map_any) && header->local_size != 0;
}

void trace_entry_or_exit(uint32_t event, const gen_frame* a)
{
    const gen_program_record* header = a->program_ref.program;
    if (*rt_trace_level_ptr > 1)
        return;
    rt_trace_program_context context{};
    context.name = header->name;
    context.entry_number = header->storage_flags;
    context.kind = header->compat_flags;
    context.entry_text = a->entry_text;
    rt_trace_program_event(event, 1, &context, nullptr);
}

// The per-program hooks of the loaded program behind a header (2 and 3).
void program_hooks_run(const gen_program_record* header, uint32_t hook)
{
    rt_savarea_ext* ext = rt_savarea_ext_of(header);
    if (ext && ext->loaded_program)
        ld_program_hooks_run(static_cast<ld_program*>(ext->loaded_program), hook);
}

// Accepts null, because the outermost activation has no caller to ask about.
bool debugger_program(const gen_frame* a)
{
    return a && a->program_ref.program && (a->program_ref.program->options1 & program_option_debugger);
}

// Up to the next multiple of 4: 5 gives 8, 8 stays 8, 0 stays 0.
uint32_t rounded(uint32_t length) { return (length + 3) & ~3u; }

// Copied straight from the descriptor's bytes, so the two words must keep this order and the size
// of 8 that the indexing relies on.
struct parameter_entry {
    uint32_t length;
    uint32_t flags;
};

}  // namespace

// The thread word is filled on first use and kept, so later calls for the same activation need no
// thread lookup.
rt_thread_area* prog_activation_area(gen_frame* activation)
{
    if (!activation->thread)
        activation->thread = rt_thread_area_current();
    return static_cast<rt_thread_area*>(activation->thread);
}

void _kQgprogchain(gen_frame* activation)
{
    gen_frame* a = activation;
    if (!a->program_ref.caller)
        a->thread = rt_thread_area_current();
    rt_thread_area* area = prog_activation_area(a);
    gen_program_record* header = a->program_ref.program;
    gen_load_unit* unit = a->program_2 ? a->program_2->load_unit : nullptr;
    // The hook runs before the activation is linked: current_frame is still the caller's.
    if (unit && unit->entry_hook)
        unit->entry_hook(area, a);
    // The caller must be read before current_frame is overwritten, or the activation would become
    // its own caller.
    a->program_ref.caller = static_cast<gen_frame*>(area->current_frame);
    area->current_frame = a;
    // The pending flags serve one entry: they are merged here and cleared, so a program called
    // from this one does not inherit them.
    a->entry_flags |= area->pending_entry_flags;
    area->pending_entry_flags = 0;
    program_hooks_run(header, ld_hook_entered);
    if (local_storage_mapped(header) && a->storage)
        xm_map.register_area(a->storage->local_storage, header->local_size, xm_mode_of(header->storage_flags),
                             xm_kind_local_storage);
    if ((header->options1 & program_option_profiler) && prog_profiler.entry)
        prog_profiler.entry(area, a);
    trace_entry_or_exit(trace_program_entry, a);
    if (header->options1 & program_option_debugger)
        rt_debugger_tell(area, debugger_program_entry, uint32_t(uintptr_t(header)));
    mem_check_if_enabled();
}

// Undoes the entry while the activation is still current, and moves current_frame back only after
// the storage is deregistered. The deregistration is tried whatever the value of _kQinit; that
// value decides only whether a failure is raised, so its test has to stay last in the condition.
void _kQgprogunchain(gen_frame* activation)
{
    gen_frame* a = activation;
    mem_check_if_enabled();
    rt_thread_area* area = prog_activation_area(a);
    gen_program_record* header = a->program_ref.program;
    gen_frame* caller = a->program_ref.caller;
    // Told also when only the caller has the debugger option, since control then returns into a
    // debugged program. The header passed is that of the program being left.
    if (debugger_program(a) || debugger_program(caller))
        rt_debugger_tell(area, debugger_program_exit, uint32_t(uintptr_t(header)));
    if ((header->options1 & program_option_profiler) && prog_profiler.exit)
        prog_profiler.exit(area, a);
    // The bit is dropped on return to a caller outside the main load unit, unless that caller's
    // program has one of the 0x6000 compatibility bits. Without a caller it stays set.
    if ((area->load_unit_flags & load_unit_other) && caller) {
        const gen_program_record* cp = caller->program_ref.program;
        const gen_load_unit* unit = caller->program_2 ? caller->program_2->load_unit : nullptr;
        bool excluded = cp && (cp->compat_flags & 0x6000);
        bool main_unit = unit && (unit->flags & gen_load_unit_main);
        if (!excluded && !main_unit)
            area->load_unit_flags &= uint8_t(~load_unit_other);
    }
    if (a->depth >= 2)
        mem_free_chain(&a->local_pool, 1);
    // Deregistered under the same test as the registration on entry.
    if (local_storage_mapped(header) && a->storage &&
        xm_map.deregister_area(a->storage->local_storage, header->local_size) != 0 && _kQinit == 3)
        kQt_execerr(rts_error_memory_not_arranged);
    // Unlinked before program_is_active is asked, so that the answer concerns the activations that
    // remain; the leaving hook runs only if the program is no longer among them.
    area->current_frame = caller;
    trace_entry_or_exit(trace_program_exit, a);
    if (!program_is_active(area, header))
        program_hooks_run(header, ld_hook_left);
}

// Records caller and thread in the activation but leaves current_frame alone, so the activation
// does not become the thread's current one. No hook runs and no storage is registered.
void _kQgproglink(gen_frame* activation)
{
    rt_thread_area* area = rt_thread_area_current();
    activation->program_ref.caller = static_cast<gen_frame*>(area->current_frame);
    activation->thread = area;
    if ((*rt_trace_flags_ptr & rt_trace_pgm) && *rt_trace_level_ptr <= 1) {
        rt_trace_program_context context{};
        context.name = activation->program_ref.program->name;
        rt_trace_program_event(trace_program_link, 1, &context, nullptr);
    }
    mem_check_if_enabled();
}

// Answers 0 when the activation is the outermost and nothing on the thread holds the exit back,
// else 1. With debug run flag 0x01 the outermost is the one called from base_activation, not the
// one without a caller, and a stopping session makes the answer 1.
int _kQgprogcheckexit(gen_frame* activation)
{
    rt_thread_area* t = prog_activation_area(activation);
    bool outermost;
    if (t->debug_run_flags & 0x01) {
        auto* session = static_cast<const prog_debug_session*>(t->debug_session);
        outermost = !(session && session->stopping) && activation->program_ref.caller == t->base_activation;
    } else {
        outermost = activation->program_ref.caller == nullptr;
    }
    return outermost && !t->nested_run_point && !t->recovery_point_set && !t->exit_pending ? 0 : 1;
}

int _kQgprogrecurse(gen_frame* activation)
{
    // Called for its effect: it fills the activation's thread word before the recursion test.
    prog_activation_area(activation);
    if (program_is_recursive(activation))
        kQt_rt_error(rts_error_recursive_call, rt_kind_runtime, activation->program_ref.program->name);
    return 0;
}

// Stores the arguments in the program's slots as the descriptor directs: a 16-bit formal count, a
// layout byte at offset 2, slot numbers from offset 4, then one 8-byte entry per formal parameter.
// Without a descriptor nothing changes, not even param_count.
void _kQgtypecheck(gen_frame* activation, uint32_t* slots, uint32_t* arguments, const uint32_t* actual_count,
                   const uint8_t* descriptor)
{
    if (!descriptor)
        return;
    uint16_t formal;
    memcpy(&formal, descriptor, 2);
    uint8_t layout = descriptor[2];
    uint32_t actual = actual_count ? (*actual_count & 0xFFFF) : formal;
    // With 3 formal parameters and 2 arguments, 2 are mapped and the third slot keeps what it
    // held.
    uint32_t mapped = formal < actual ? formal : actual;
    activation->param_count = uint16_t(mapped);
    if (mapped == 0)
        return;
    bool contiguous = layout & prog_layout_contiguous;
    // A contiguous layout stores one base number: base 5 puts parameter 2 in slot 7. Otherwise
    // each parameter has its own number.
    auto slot_of = [&](uint32_t i) {
        uint16_t n;
        memcpy(&n, descriptor + 4 + (contiguous ? 0 : 2 * i), 2);
        return contiguous ? uint32_t(n) + i : uint32_t(n);
    };
    if ((layout & ~prog_layout_contiguous & 0x0E) == 0) {   // plain words: no entries apply
        for (uint32_t i = 0; i < mapped; ++i)
            slots[slot_of(i)] = arguments[i];
        return;
    }
    const uint8_t* entries = descriptor + (contiguous ? 6 : 4 + 2 * uint32_t(formal));
    // Arguments beyond the formal ones have no entry and count as one plain word; the reverse
    // layout needs their size too.
    auto entry = [&](uint32_t i) {
        parameter_entry e{4, 0};
        if (i < formal)
            memcpy(&e, entries + 8 * i, sizeof e);
        return e;
    };
    auto* bytes = reinterpret_cast<uint8_t*>(arguments);
    // A by-value parameter's slot gets the address of its bytes inside the argument area, so that
    // area must outlive the slot's use. Otherwise the word found there is copied.
    auto take = [&](uint32_t i, uint32_t at) {
        uint32_t word;
        if (entry(i).flags & prog_parameter_by_value)
            word = uint32_t(uintptr_t(bytes + at));
        else
            memcpy(&word, bytes + at, 4);
        slots[slot_of(i)] = word;
    };
    if (!(layout & prog_layout_reverse)) {
        // Arguments lie in ascending order: a by-value first one of length 6 takes 8 bytes, so the
        // second starts at offset 8.
        uint32_t at = 0;
        for (uint32_t i = 0; i < mapped; ++i) {
            parameter_entry e = entry(i);
            take(i, at);
            at += (e.flags & prog_parameter_by_value) ? rounded(e.length) : 4;
        }
        return;
    }
    auto size_of = [&](uint32_t i) {
        parameter_entry e = entry(i);
        return ((e.flags & prog_parameter_by_value) && (layout & prog_layout_value_reverse)) ? rounded(e.length) : 4u;
    };
    // The first argument lies highest, so the sum runs over the actual arguments, not just the
    // mapped ones. With 2 formal parameters and 3 one-word arguments, end starts at 12, parameter
    // 0 is taken at 8 and parameter 1 at 4; the extra word at 0 is passed over.
    uint32_t end = 0;
    for (uint32_t i = 0; i < actual; ++i)
        end += size_of(i);
    for (uint32_t i = 0; i < mapped; ++i) {
        end -= size_of(i);
        take(i, end);
    }
}

int _kQgprogswitch(gen_frame* activation)
{
    const gen_program_record* header = activation->program_ref.program;
    gen_storage_record* storage = activation->storage;
    uint8_t* destination = nullptr;
    if (storage)
        destination = (header->storage_flags & program_storage_switches_local) ? storage->local_storage
                                                                               : storage->working_storage;
    int bit = *prog_switch_byte & 1;
    if (!destination)
        return bit;
    uint32_t length = header->switch_length < prog_switch_table_size ? header->switch_length : prog_switch_table_size;
    memcpy(destination + header->switch_offset, prog_switch_table, length);
    // Written after the table copy, so with a switch_offset of 0 the bit replaces the first copied
    // byte.
    destination[0] = uint8_t(bit);
    return bit;
}

// Unlike _kQgprogswitch, this only returns the bit and does not store it in the destination.
int _kQg2progswitch(uint8_t* destination, uint32_t length)
{
    memcpy(destination, prog_switch_table, length < prog_switch_table_size ? length : prog_switch_table_size);
    return *prog_switch_byte & 1;
}

// Must be paired with _kQgprogunlock for the same program. A header without a save-area extension
// has no lock, and both calls then do nothing.
void _kQgproglock(gen_frame* activation)
{
    if (rt_savarea_ext* ext = rt_savarea_ext_of(activation->program_ref.program))
        plat_lock_enter(&ext->program_lock.cs);
}

void _kQgprogunlock(gen_frame* activation)
{
    if (rt_savarea_ext* ext = rt_savarea_ext_of(activation->program_ref.program))
        plat_lock_leave(&ext->program_lock.cs);
}

// Calls the entry left in the thread's dyn_entry. If there is none, the recorded error is raised
// with the entry's name, or program not found when no error was recorded.
uint64_t dyn_entry_call(const uint32_t* arguments, const void* descriptor_or_null)
{
    rt_thread_area* area = rt_thread_area_current();
    auto* entry = static_cast<prog_dyn_entry*>(area->dyn_entry);
    if (!entry)
        kQt_ld_error_name(area->dyn_entry_error ? area->dyn_entry_error : int(rts_error_program_not_found),
                          area->dyn_entry_name);
    uint32_t count = area->dyn_entry_argc;
    // A descriptor's own count takes precedence over the count left in the thread area.
    if (descriptor_or_null) {
        uint16_t n;
        memcpy(&n, descriptor_or_null, 2);
        count = n;
    }
    // A negative convention marks a routine that takes the thread area and the entry itself. The
    // descriptor reaches it through the area and is cleared on return; if a stop jumps past this
    // point, call_at_stop_point clears it.
    if (entry->convention < 0) {
        area->dyn_call_descriptor = descriptor_or_null;
        uint64_t result = reinterpret_cast<prog_direct_entry>(entry->routine)(area, entry, count, arguments);
        area->dyn_call_descriptor = nullptr;
        return result;
    }
    return call_with_argument_vector(entry->routine, count, arguments,
                                     static_cast<const call_descriptor*>(descriptor_or_null),
                                     uint32_t(uintptr_t(area->current_frame)));
}

uint32_t dyn_entry_argc_get(rt_thread_area* thread_or_null)
{
    rt_thread_area* area = thread_or_null ? thread_or_null : rt_thread_area_current();
    return area->dyn_entry_argc;
}
