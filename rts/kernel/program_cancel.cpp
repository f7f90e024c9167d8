// Program cancellation and cancel procedures. A cancel-procedure handle is
// looked for in the live set under its lock before it is read; an entry is
// freed only by the call that took it out of its list (or by the adapter
// that ran it), never by a call that finds it already taken out.
#include "kernel/program_cancel.h"
#include <string.h>
#include "kernel/data_contexts.h"
#include "kernel/debugger_notice.h"
#include "kernel/monitors.h"
#include "kernel/program_cancel_at_end.h"
#include "kernel/run_time_errors.h"
#include "kernel/trace.h"
#include "memory/memory.h"
#include "os/library_attach.h"
#include "rts_error_numbers.h"
#include <utility>
#include "trace_event_numbers.h"

rt_cancel_hooks rt_cancel_needs;

namespace {

constexpr const char ident[] = "@(#)$Id: rtsvarea 1 $";
enum : unsigned {
    line_cancel_not_chained = 1238,
    line_cancel_off_chain = 350,
    line_delete_not_released = 1494,
};
enum : uint32_t {
    trace_program_cancelled = 20,
    trace_program_deleted = 21,
    debugger_program_cancelled = 537,
    cancel_proc_default_priority = 64,
};

// The numbers of the checks, the sub-event of the check-failed event.
enum : uint32_t {
    check_cancel_not_chained = 3,
    check_cancel_off_chain = 5,
    check_delete_not_released = 7,
};

[[noreturn]] void fail(unsigned line, uint32_t check)
{
    if (rt_trace_on(rt_trace_pgmload, 3))
        rt_trace_event(rt_event_check_failed, 3, check);
    rt_assert_fail(rts_error_internal_fault, 0, ident, __FILE__, line, 0);
}

// A cancel procedure: its callback entry, then the user's routine and data.
struct cancel_proc {
    rt_callback_entry entry;
    rt_cancel_procedure routine;
    void* user_data;
    gen_program_record* header;
    uint32_t slot;                    // the data context whose list holds it (per-context programs)
    cancel_proc* live_next;
    cancel_proc* live_prev;
    // a copy of the user's data follows when a length was given
};

plat_lock live_lock = PLAT_LOCK_INIT;
plat_lock lists_lock = PLAT_LOCK_INIT;   // the growth of per-context cancel-list tables
cancel_proc* live;

void live_add(cancel_proc* p)
{
    plat_lock_enter(&live_lock);
    p->live_prev = nullptr;
    p->live_next = live;
    if (live)
        live->live_prev = p;
    live = p;
    plat_lock_leave(&live_lock);
}

void live_remove_locked(cancel_proc* p)
{
    if (p->live_prev)
        p->live_prev->live_next = p->live_next;
    else
        live = p->live_next;
    if (p->live_next)
        p->live_next->live_prev = p->live_prev;
}

// With live_lock held: whether the handle names a live registration.
bool live_holds(const void* handle)
{
    for (cancel_proc* p = live; p; p = p->live_next)
        if (p == handle)
            return true;
    return false;
}

void proc_free(cancel_proc* p)
{
    plat_lock_enter(&live_lock);
    live_remove_locked(p);
    plat_lock_leave(&live_lock);
    mem_free_core(p, nullptr, 0);
}

rt_thread_area* area_or_current(rt_thread_area* area) { return area ? area : rt_thread_area_current(); }

rt_callback_list* context_list(rt_savarea_ext* e, uint32_t slot, bool make)
{
    plat_lock_enter(&lists_lock);
    rt_callback_list* list = nullptr;
    if (slot < e->cancel_lists.count) {
        list = static_cast<rt_callback_list*>(rt_array_at(&e->cancel_lists, slot));
    } else if (make) {
        e->cancel_lists.element_size = sizeof(rt_callback_list);
        if (rt_array_grow(&e->cancel_lists, slot + 1))
            list = static_cast<rt_callback_list*>(rt_array_at(&e->cancel_lists, slot));
    }
    plat_lock_leave(&lists_lock);
    if (make && !list)
        kQt_rt_error(rts_error_memory_short, rt_kind_runtime, e->name);
    return list;
}

rt_callback_list* list_of(gen_program_record* header, uint32_t slot)
{
    rt_savarea_ext* e = rt_savarea_ext_of(header);
    if (!e)
        return nullptr;
    if (header->storage_flags & program_storage_per_context)
        return context_list(e, slot, false);
    return &e->cancel_list;
}

// A cancel procedure that answers nonzero is a bad argument. The error is
// raised once the procedures' list has been let go, so that no list stays
// locked for other threads; a run nested inside a procedure keeps its own.
thread_local bool cancel_refused;

bool refusals_begin() { return std::exchange(cancel_refused, false); }

void refusals_end(bool outer)
{
    if (std::exchange(cancel_refused, outer))
        kQt_rt_error(rts_error_bad_argument, rt_kind_runtime, "CBL_CANCEL_PROC");
}

// The routine of every cancel procedure.
int cancel_adapter(rt_thread_area*, void* subject, uint32_t reason, void* argument)
{
    auto* p = static_cast<cancel_proc*>(argument);
    uint32_t flags = (reason & 0x4 ? 0x40u : 0u) + (reason & 0x8 ? 1u : 0u);
    uint32_t kind = reason & rt_reason_cancel ? 2 : reason & rt_reason_delete ? 1 : 0;
    int answer = p->routine(flags, kind, static_cast<gen_program_record*>(subject), p->user_data);
    proc_free(p);
    if (answer != 0)
        cancel_refused = true;
    return 0;
}

void run_traced(rt_thread_area* area, gen_program_record* header, rt_callback_list* list)
{
    bool traced = rt_trace_on(0x3, 1);
    if (traced)
        rt_trace_event(rt_event_procedures_begin, 1, 1);
    bool outer = refusals_begin();
    rt_callback_list_run(area, header, list, rt_reason_cancel);
    if (traced)
        rt_trace_event(rt_event_procedures_end, 1, 1);
    refusals_end(outer);
}

void program_trace(uint32_t event, gen_program_record* header)
{
    if (rt_trace_on(rt_trace_pgmload, 1)) {
        rt_trace_program_context context{};
        context.name = header->name;
        rt_trace_program_event(event, 1, &context, nullptr);
    }
}

// One data context of a per-context program: its cancel list runs and goes,
// its block leaves the memory map and is freed unless the map still holds it.
void release_context(rt_thread_area* area, gen_program_record* header, rt_savarea_ext* e, uint32_t slot)
{
    uint32_t saved = area->data_context;
    area->data_context = slot;
    if (rt_callback_list* list = context_list(e, slot, false)) {
        if (list->first)
            run_traced(area, header, list);
        rt_callback_list_monitor_destroy(list, 0);
        *list = rt_callback_list{};
    }
    auto** blocks = static_cast<void**>(e->per_context_data);
    if (blocks && slot < e->per_context_count && blocks[slot]) {
        void* block = blocks[slot];
        if (rt_cancel_needs.map_deregister)
            rt_cancel_needs.map_deregister(block, 0);
        if (!(rt_cancel_needs.map_holds && rt_cancel_needs.map_holds(block)))
            mem_free_core(block, nullptr, 0);
        blocks[slot] = nullptr;
    }
    area->data_context = saved;
}

bool any_context_data(const rt_savarea_ext* e)
{
    auto** blocks = static_cast<void**>(e->per_context_data);
    for (uint32_t i = 0; blocks && i < e->per_context_count; ++i)
        if (blocks[i])
            return true;
    return false;
}

// The answer of a cancel of one per-context program: false when it stays.
bool cancel_contexts(rt_thread_area* area, gen_program_record* header, rt_savarea_ext* e, uint32_t mode)
{
    uint32_t first = mode & rt_cancel_all_contexts ? 0 : area->data_context;
    for (uint32_t slot = first;; ++slot) {
        release_context(area, header, e, slot);
        if (!(mode & rt_cancel_all_contexts))
            break;
        uint32_t count = e->per_context_count > e->cancel_lists.count ? e->per_context_count : e->cancel_lists.count;
        if (slot + 1 >= count)
            break;
    }
    if (any_context_data(e) || (mode & rt_cancel_contexts_only))
        return false;
    plat_lock_enter(&lists_lock);
    rt_array_free(&e->cancel_lists);
    plat_lock_leave(&lists_lock);
    mem_free_core(e->per_context_data, nullptr, 0);
    e->per_context_data = nullptr;
    e->per_context_count = 0;
    return true;
}

void delete_program(rt_thread_area* area, gen_program_record* header, bool release_monitor)
{
    rt_savarea_ext* e = rt_savarea_ext_of(header);
    uint32_t wanted = program_storage_off_chain | program_storage_may_chain;
    if (!e || (header->storage_flags & wanted) != wanted)
        fail(line_delete_not_released, check_delete_not_released);
    area = area_or_current(area);
    program_trace(trace_program_deleted, header);
    rt_callback_list_run(area, header, &e->release_list, rt_reason_delete);
    if (e->thread_key && rt_cancel_needs.thread_data_release)
        rt_cancel_needs.thread_data_release(area, header, 0);
    rt_savarea_chain2_remove(header);
    if (header->storage_flags & program_storage_serial)
        rt_lock_delete(&e->program_lock);
    if (!(header->storage_flags & program_storage_per_context))
        rt_callback_list_monitor_destroy(&e->cancel_list, rt_monitor_allow_existing);
    rt_callback_list_monitor_destroy(&e->release_list, rt_monitor_allow_existing);
    if (release_monitor) {
        auto** monitor = reinterpret_cast<rwlock**>(&header->monitor);
        if (*monitor) {
            rwlock_unwrite(*monitor);
            rt_monitor_destroy(monitor, 0);
        }
    }
}

} // namespace

// ---- CBL_CANCEL_PROC ----

namespace {

int cancel_proc_run(uint32_t function, uint32_t* block, uint32_t data_length);

} // namespace

int CBL_CANCEL_PROC(uint32_t function, uint32_t* block, uint32_t data_length)
{
    if (rt_trace_on(rt_trace_api, 1)) {
        uint32_t w[6] = {};
        if (block)
            memcpy(w, block, sizeof w);
        rt_trace_event(rt_event_api_entered, 1, uint32_t(rt_api_cbl_cancel_proc), function, w[2], w[5], w[1], w[3],
                       data_length, w[4]);
    }
    int status = cancel_proc_run(function, block, data_length);
    if (rt_trace_on(rt_trace_api, 1))
        rt_trace_event(rt_event_api_left, 1, uint32_t(rt_api_cbl_cancel_proc), uint32_t(status), block ? block[3] : 0);
    return status;
}

namespace {

int cancel_proc_run(uint32_t function, uint32_t* block, uint32_t data_length)
{
    if (!block || block[0] != 0 || block[1] != 0 || function > 4)
        return rt_cancel_proc_bad_parameter;
    rt_thread_area* area = rt_thread_area_current();
    auto* handle = reinterpret_cast<cancel_proc*>(uintptr_t(block[3]));
    if (function <= 1) {
        auto* given = reinterpret_cast<gen_program_record*>(uintptr_t(block[3]));
        block[3] = 0;
        auto routine = reinterpret_cast<rt_cancel_procedure>(uintptr_t(block[2]));
        uint32_t priority = function == 0 ? uint32_t(cancel_proc_default_priority) : block[5];
        if (!routine || priority > 255)
            return rt_cancel_proc_bad_parameter;
        gen_program_record* header = given;
        if (header) {
            // Only a program the save areas know may be watched.
            if (!rt_savarea_is_known(header))
                return rt_cancel_proc_bad_parameter;
        } else if (auto* frame = static_cast<gen_frame*>(area->current_frame)) {
            header = frame->program_ref.program;
        }
        if (!header || !rt_savarea_ext_of(header))
            return rt_cancel_proc_no_program;
        uint32_t size = uint32_t(sizeof(cancel_proc)) + data_length;
        if (size < data_length)
            return rt_cancel_proc_no_memory;
        auto* p = static_cast<cancel_proc*>(mem_alloc_core(size, nullptr, nullptr, 1, rt_memory_key_cancel_proc));
        if (!p)
            return rt_cancel_proc_no_memory;
        p->routine = routine;
        p->header = header;
        p->slot = area->data_context;
        void* data = reinterpret_cast<void*>(uintptr_t(block[4]));
        p->user_data = data;
        if (data_length && data) {
            p->user_data = p + 1;
            memcpy(p->user_data, data, data_length);
        }
        rt_callback_list* list = rt_cancel_list_of(nullptr, header);
        live_add(p);
        rt_callback_entry_insert(header, list, &p->entry, priority, cancel_adapter, p);
        block[3] = uint32_t(uintptr_t(p));
        return rt_cancel_proc_done;
    }
    if (!handle)
        return rt_cancel_proc_bad_parameter;
    plat_lock_enter(&live_lock);
    bool known = live_holds(handle);
    gen_program_record* header = known ? handle->header : nullptr;
    uint32_t slot = known ? handle->slot : 0;
    plat_lock_leave(&live_lock);
    if (!known)
        return rt_cancel_proc_bad_parameter;
    rt_callback_list* list = list_of(header, slot);
    if (function == 2) {
        if (list)
            rt_callback_entry_rerank(list, &handle->entry, block[5]);
        return rt_cancel_proc_done;
    }
    // Taken out here (it was still in its list): this call owns it. Not in
    // the list: a run has taken it out and the run frees it.
    if (list) {
        if (function == 3) {
            if (rt_callback_entry_take(area, list, &handle->entry, rt_reason_on_request, 0))
                proc_free(handle);
        } else {
            bool outer = refusals_begin();
            rt_callback_entry_take(area, list, &handle->entry, rt_reason_on_request, 1);
            refusals_end(outer);
        }
    }
    block[3] = 0;
    return rt_cancel_proc_done;
}

} // namespace

// ---- callbacks of a program ----

rt_callback_list* rt_cancel_list_of(rt_thread_area* area, gen_program_record* header)
{
    rt_savarea_ext* e = rt_savarea_ext_of(header);
    if (header->storage_flags & program_storage_per_context)
        return context_list(e, area_or_current(area)->data_context, true);
    return &e->cancel_list;
}

rt_callback_entry* rt_cancel_callback_add(gen_program_record* header, uint32_t rank, rt_callback_routine routine,
                                          const void* data, uint32_t data_length)
{
    if (!rt_savarea_ext_of(header))
        return nullptr;
    return rt_callback_entry_add(header, rt_cancel_list_of(nullptr, header), rank, routine, data, data_length);
}

rt_callback_entry* rt_cancel_callback_remove(rt_thread_area* area, rt_callback_entry* entry, int run)
{
    auto* header = static_cast<gen_program_record*>(entry->value);
    if (entry->flags & rt_callback_taken)
        return entry;
    bool outer = refusals_begin();
    rt_callback_entry_take(area, rt_cancel_list_of(area, header), entry, rt_reason_on_request, run);
    refusals_end(outer);
    return entry;
}

rt_callback_entry* rt_release_callback_add(gen_program_record* header, uint32_t rank, rt_callback_routine routine,
                                           const void* data, uint32_t data_length)
{
    rt_savarea_ext* e = rt_savarea_ext_of(header);
    return e ? rt_callback_entry_add(header, &e->release_list, rank, routine, data, data_length) : nullptr;
}

void rt_program_procs_remove(rt_thread_area* area, gen_program_record* header)
{
    if (!rt_cancel_needs.procs_remove)
        return;
    if (header->version >= 4 && header->entry_table) {
        auto** table = static_cast<void**>(header->entry_table);
        if (!table[0] && table[1])
            ++table;
        int n = 0;
        while (table[n])
            ++n;
        if (n) {
            rt_cancel_needs.procs_remove(table, n);
            return;
        }
    }
    const char* names = header->name;
    if (!names || !*names || !rt_cancel_needs.name_addresses)
        return;
    int count = 0;
    for (const char* n = names; *n; n += strlen(n) + 1)
        ++count;
    auto** addresses = static_cast<void**>(
        mem_alloc_core(uint32_t(count) * 2 * sizeof(void*), nullptr, nullptr, 1, rt_memory_key_procs_array));
    if (!addresses)
        kQt_rt_error(rts_error_memory_short, rt_kind_runtime, names);
    int found = 0;
    for (const char* n = names; *n; n += strlen(n) + 1)
        found += rt_cancel_needs.name_addresses(area_or_current(area), n, addresses + found);
    if (found)
        rt_cancel_needs.procs_remove(addresses, found);
    mem_free_core(addresses, nullptr, 0);
}

// ---- cancel and delete ----

int rt_program_cancel(rt_thread_area* area, gen_program_record* header, uint32_t mode)
{
    rt_savarea_ext* e = header ? rt_savarea_ext_of(header) : nullptr;
    if (!e || (header->storage_flags & program_storage_off_chain))
        fail(line_cancel_not_chained, check_cancel_not_chained);
    rt_thread_area* a = area_or_current(area);
    rt_debugger_tell(a, debugger_program_cancelled, uint32_t(uintptr_t(header)));
    program_trace(trace_program_cancelled, header);
    if (header->storage_flags & program_storage_per_context) {
        if (!cancel_contexts(a, header, e, mode))
            return 0;
    } else {
        run_traced(a, header, &e->cancel_list);
    }
    rt_callback_list_run(a, header, &e->release_list, rt_reason_cancel);
    if ((header->storage_flags & program_storage_map_local) && e->local_registration) {
        if (rt_cancel_needs.map_deregister)
            rt_cancel_needs.map_deregister(nullptr, 0);
        e->local_registration = nullptr;
    }
    rt_program_procs_remove(a, header);
    if ((header->options1 & program_option_profiler) && rt_cancel_needs.profiler_cancel)
        rt_cancel_needs.profiler_cancel(a, header);
    // Without a run-unit record a kept id is the program's own.
    bool keeps_image = mode & (rt_cancel_keep_image | rt_cancel_keep_image_2);
    bool keeps_id = keeps_image && ((mode & rt_cancel_keep_subsystem) || (a->thread_flags & 0x1));
    if (!keeps_id)
        header->subsystem_id = 0;
    if (e->thread_key && rt_cancel_needs.thread_data_release)
        rt_cancel_needs.thread_data_release(a, header, int(mode & (rt_cancel_keep_image | rt_cancel_keep_image_2)));
    mem_free_chain(&e->cancel_memory, 1);
    header->storage_flags |= program_storage_may_chain;
    if (!rt_savarea_chain1_to_chain2(e))
        fail(line_cancel_off_chain, check_cancel_off_chain);
    e->cancel_cleared = 0;
    return 1;
}

void rt_program_delete(rt_thread_area* area, gen_program_record* header) { delete_program(area, header, true); }

void rt_program_delete_keep_monitor(rt_thread_area* area, gen_program_record* header)
{
    delete_program(area, header, false);
}

// ---- the end of the run and data contexts ----

void rt_cancel_at_end(uint32_t message, int (*comparison)(const void* a, const void* b))
{
    if (comparison)
        rt_savarea_sort(comparison);
    if (!rt_savarea_needs.load_header_notify || rt_savarea_chain1_count() == 0)
        return;
    rt_thread_area* area = rt_thread_area_key_open() ? rt_thread_area_current() : nullptr;
    gen_program_record* header = rt_savarea_walk_begin(savarea_walk_chain1);
    while (header) {
        // The notice may cancel the program, which moves it to chain 2.
        gen_program_record* next = kQt_rt_savarea_step_p(header);
        rt_savarea_ext* e = rt_savarea_ext_of(header);
        void* load_header = e->load_header;
        if (!load_header && rt_savarea_needs.find_load_header)
            load_header = e->load_header = rt_savarea_needs.find_load_header(area, header);
        if (load_header)
            rt_savarea_needs.load_header_notify(area, load_header, header, message);
        header = next;
    }
    rt_savarea_walk_end();
}

void rt_cancel_context_drop(rt_thread_area* area, uint32_t slot)
{
    area = area_or_current(area);
    for (gen_program_record* h = rt_savarea_walk_begin(savarea_walk_chain1); h; h = kQt_rt_savarea_step_p(h))
        if (h->storage_flags & program_storage_per_context)
            release_context(area, h, rt_savarea_ext_of(h), slot);
    rt_savarea_walk_end();
}

void rt_cancel_procs_init()
{
    rt_end_cancel = rt_cancel_at_end;
    dc_needs.context_drop = rt_cancel_context_drop;
}
