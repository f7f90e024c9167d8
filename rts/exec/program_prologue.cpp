// Working-Storage of compiled programs: made per data context
// (_kQgallocdata), initialised once (_kQginitdat_dll) and per thread
// (_kQgprogthreaddata). Both locks are taken in the order save-area lock,
// then monitor, and let go before any raise.
#include <string.h>
#include "exec/memory_map.h"
#include "exec/program_prologue.h"
#include "exec/program_storage.h"
#include "kernel/data_contexts.h"
#include "kernel/debugger_notice.h"
#include "kernel/monitors.h"
#include "kernel/run_time_errors.h"
#include "kernel/run_time_start.h"
#include "kernel/run_time_state.h"
#include "kernel/save_areas.h"
#include "kernel/trace.h"
#include "loader/program_hooks.h"
#include "memory/memory.h"

// Gives a compiled program its data area filled with start values, whether one block serves the
// process, a data context or a thread. For data per context, _kQgallocdata finds or makes the
// block and, when it made one, returns with both locks held; _kQginitdat_dll then fills the block
// and lets them go, so an answer of 1 has to be followed by that second call. Thread data goes
// another way: the locks cover the making of the key, and the filling runs without them on the
// caller's own element. The save-area extension carries the state that links these calls.
void (*prog_template_expand)(uint8_t* target, const uint8_t* template_data);
void (*prog_nls_init)(gen_program_record* header);

namespace {

const char source_name[] = "xeprolog";
enum : uint32_t {
    mem_key_context_blocks = 411,
    rank_termination = 1128,
    trace_program_announced = 19,
};

uint8_t default_char_table[256];
bool pyx_started;

void first_entry_gate()
{
    if (_kQinit != 3)
        rt_first_entry_init(3);
}

rwlock* monitor_of(gen_program_record* header) { return static_cast<rwlock*>(header->monitor); }

void locks_take(gen_program_record* header, bool monitor_too)
{
    rt_savarea_walk_begin(savarea_walk_chain1 | savarea_walk_chain2);
    // The walk has begun by now, so the save-area lock covers the making of the monitor. It is
    // made even when monitor_too is false, because _kQginitdat_dll takes the monitor itself a
    // little later.
    if (!header->monitor)
        rt_monitor_create(reinterpret_cast<rwlock**>(&header->monitor), rt_monitor_allow_existing);
    if (monitor_too)
        rwlock_write(monitor_of(header));
}

// Needs both locks held and lets them go in reverse order. A path that holds the save-area lock
// alone ends the walk itself instead.
void locks_release(gen_program_record* header)
{
    rwlock_unwrite(monitor_of(header));
    rt_savarea_walk_end();
}

rt_savarea_ext* extension_ensure(gen_program_record* header)
{
    rt_savarea_ext* ext = rt_savarea_ext_of(header);
    return ext ? ext : rt_extension_create(header);
}

// Adapter that _kQginitdat_dll puts on the program's cancel list. It reads term_callback when it
// runs, not when it is registered, so a callback cleared in between is skipped.
int termination_call(rt_thread_area* area, void* subject, uint32_t, void*)
{
    auto* header = static_cast<gen_program_record*>(subject);
    if (header && header->term_callback)
        reinterpret_cast<void (*)(rt_thread_area*, gen_program_record*)>(header->term_callback)(area, header);
    return 0;
}

// Without a template or an expansion hook the data keeps just its fill bytes.
void expand_template(uint8_t* target, const uint8_t* template_data)
{
    if (template_data && prog_template_expand)
        prog_template_expand(target, template_data);
}

}  // namespace

uint8_t* prog_char_table_default = default_char_table;
uint8_t* prog_char_table_current = default_char_table;

__attribute__((constructor)) static void char_table_identity()
{
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int i = 0; i < 256; ++i)
        default_char_table[i] = uint8_t(i);
}

// Answers 0 with an existing block and the locks released, or 1 with a new block still to be
// filled and both locks held.
int _kQgallocdata(gen_program_record* header, void** out_data, uint32_t length)
{
    first_entry_gate();
    rt_thread_area* area = rt_thread_area_current();
    locks_take(header, true);
    // Read before extension_ensure, which may create the extension and so hide that this is the
    // first call.
    bool fresh_extension = !header->save_area;
    rt_savarea_ext* ext = extension_ensure(header);
    if (fresh_extension &&
        (header->storage_flags & (program_storage_off_chain | program_storage_may_chain)) ==
            (program_storage_off_chain | program_storage_may_chain))
        rt_savarea_chain_add(header);
    if (!(header->storage_flags & program_storage_per_context)) {
        locks_release(header);
        rt_assert_fail(rts_error_program_format_unknown, 0, nullptr, source_name, __LINE__, 0);
    }
    // The array of blocks is made when first needed and kept in the extension, where the program's
    // other data contexts find it too.
    if (!ext->per_context_data) {
        ext->per_context_data = mem_alloc_core(sizeof(rt_array), nullptr, nullptr, 1, mem_key_context_blocks);
        if (!ext->per_context_data) {
            locks_release(header);
            kQt_execerr(rts_error_memory_short);
        }
    }
    void* block = nullptr;
    int rc = dc_program_block(area, static_cast<rt_array*>(ext->per_context_data), &block, mem_key_context_blocks,
                              length);
    if (rc == dc_exists) {
        *out_data = block;
        locks_release(header);
        return 0;
    }
    if (rc != dc_done) {
        locks_release(header);
        if (rc == dc_no_room)
            kQt_execerr(rts_error_memory_short);
        rt_assert_fail(rts_error_program_format_unknown, 0, nullptr, source_name, __LINE__, 0);
    }
    *out_data = block;
    // Tells _kQginitdat_dll that the locks are already held. It also takes that call past the
    // pending tests: a second context's block is filled even though the first context's
    // initialisation has cleared the pending flag.
    ext->status |= savarea_status_allocated;
    if (header->storage_flags & program_storage_map_any)
        xm_map.register_area(block, length, xm_mode_of(header->storage_flags), xm_kind_per_context);
    return 1;
}

// Settles who holds the locks, sets up the extension once, then writes the data and records it.
// The raises below come before the pending flag is cleared, so a later call still passes the
// pending tests.
void _kQginitdat_dll(gen_program_record* header, void* data, uint32_t length, void* base,
                     const uint8_t* template_data, uint32_t fill, void* debug_info)
{
    first_entry_gate();
    rt_thread_area* area = rt_thread_area_current();
    rt_savarea_ext* ext = rt_savarea_ext_of(header);
    if (ext && (ext->status & savarea_status_allocated)) {
        ext->status &= uint8_t(~savarea_status_allocated);   // _kQgallocdata's locks are still held
    } else {
        locks_take(header, false);
        // This first test needs the save-area lock alone, so entering a program that is already
        // initialised does not wait for its monitor.
        if (!(header->storage_flags & program_storage_init_pending)) {
            rt_savarea_walk_end();
            return;
        }
        rwlock_write(monitor_of(header));
        if (!(header->storage_flags & program_storage_init_pending)) {   // another thread finished meanwhile
            locks_release(header);
            return;
        }
        ext = extension_ensure(header);
    }
    uint32_t flags = header->storage_flags;
    // The bit outlasts one initialisation. A further context's block arrives with it set, and the
    // announcement and the set-up of program_lock are not repeated; initialising that lock again
    // could wreck it while a thread holds it.
    if (ext->status & savarea_status_initialised) {
        if (flags & program_storage_off_chain)
            rt_program_reinstate(header);
    } else {
        ext->status |= savarea_status_initialised;
        if (flags & program_storage_off_chain)
            rt_savarea_chain_add(header);
        if (flags & program_storage_announce) {
            ext->debug_info = debug_info;
            rt_debugger_tell(area, 512, uint32_t(uintptr_t(header)));
            if ((*rt_trace_flags_ptr & 0x10) && *rt_trace_level_ptr <= 1) {
                rt_trace_program_context context{};
                context.name = header->name;
                rt_trace_program_event(trace_program_announced, 1, &context, nullptr);
            }
        }
        if (flags & program_storage_serial)
            rt_lock_init(&ext->program_lock);
    }
    if (header->compat_flags & program_compat_unsupported) {
        locks_release(header);
        kQt_ld_error_name(rts_error_thread_storage_unavailable, header->name);
    }
    // A per-context block is left out here because _kQgallocdata registered it, under its own
    // kind, when it was made.
    if (!(flags & program_storage_per_context) && (flags & program_storage_map_any))
        xm_map.register_area(data, length, xm_mode_of(flags), xm_kind_working_storage);
    if (header->term_callback &&
        !rt_callback_entry_add(header, &ext->cancel_list, rank_termination, termination_call, nullptr, 0)) {
        locks_release(header);
        kQt_ld_error_name(rts_error_memory_short, header->name);
    }
    auto* target = static_cast<uint8_t*>(data);
    // The fill goes first because the template then overwrites parts of it; the other order would
    // wipe the initial values. Just the low byte counts: a fill of 0x120 writes 0x20.
    memset(target, int(fill & 0xFF), length);
    // With data at 0x5000 and base at 0x1000 the target is 0x4000, so a template position of
    // 0x1010 counted from it lands at 0x5010, 16 bytes into the data.
    expand_template(target - reinterpret_cast<uintptr_t>(base), template_data);
    ext->data = data;
    ext->data_length = length;
    ext->fill = uint8_t(fill);
    ext->data_base = base;
    ext->data_ready = 1;
    if ((header->flags & program_flag_national_language) && prog_nls_init)
        prog_nls_init(header);
    ext->char_table = (header->flags & program_flag_own_dbcs_space) ? prog_char_table_current : prog_char_table_default;
    if (((header->flags & program_flag_pyx_file_handler) || (header->options2 & program_option2_pyx_file_handler)) &&
        !pyx_started) {
        // Set before the hook is looked at, and shared by the whole process, so the first program
        // with either flag uses up the one start.
        pyx_started = true;
        if (prog_pyx_start)
            prog_pyx_start(area, header->flags, header->options2);
    }
    if ((header->options1 & program_option_profiler) && prog_profiler.init)
        prog_profiler.init(header);
    subsystem_id_inherit(area, header);
    // Cleared after the data and its extension fields are written and while both locks are held,
    // so a thread that waited for the locks finds finished data behind a clear flag.
    header->storage_flags &= ~program_storage_init_pending;
    locks_release(header);
}

void* _kQgprogthreaddata(gen_frame* activation, uint32_t length, const uint8_t* template_data, uint32_t fill)
{
    gen_program_record* header = activation->program_ref.program;
    rt_thread_area* area = prog_activation_area(activation);
    rt_savarea_ext* ext = rt_savarea_ext_of(header);
    // The acquire load pairs with the release store in thread_key_create: a thread that sees the
    // key also sees its contents, and can skip the locks.
    if (!ext || !__atomic_load_n(&ext->thread_key, __ATOMIC_ACQUIRE)) {
        locks_take(header, true);
        extension_ensure(header);
        // Tested again because another thread may have made the key before this one got the locks.
        if (!rt_savarea_ext_of(header)->thread_key)
            thread_key_create(header, length);
        locks_release(header);
    }
    int fresh = 0;
    auto* data = static_cast<uint8_t*>(thread_data_get(area, header, &fresh));
    // True for a new element and after thread_data_release with reset. On other calls the thread
    // finds its values as it left them.
    if (fresh) {
        memset(data, int(fill & 0xFF), length);
        expand_template(data, template_data);
    }
    return data;
}
