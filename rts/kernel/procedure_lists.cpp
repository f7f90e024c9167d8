// Procedure lists, thread exit procedures and callback lists. An entry a
// caller hands back is looked for in its list under the list's monitor
// before it is touched.
#include "kernel/procedure_lists.h"
#include <string.h>
#include "kernel/monitors.h"
#include "kernel/run_time_start.h"
#include "kernel/run_time_state.h"
#include "kernel/trace.h"
#include "memory/memory.h"
#include "os/library_attach.h"
#include "trace_event_numbers.h"

namespace {

rwlock* monitor_of(rwlock** word)
{
    if (!__atomic_load_n(word, __ATOMIC_ACQUIRE))
        rt_monitor_create(word, rt_monitor_allow_existing);
    return __atomic_load_n(word, __ATOMIC_ACQUIRE);
}

// ---- procedure lists ----

void proc_unlink(rt_proc_entry* e)
{
    *e->back = e->next;
    if (e->next)
        e->next->back = e->back;
}

// Before the first entry of an equal or greater rank: equal ranks run newest first.
void proc_link(rt_proc_list* list, rt_proc_entry* e)
{
    rt_proc_entry** link = &list->first;
    while (*link && (*link)->rank < e->rank)
        link = &(*link)->next;
    e->next = *link;
    e->back = link;
    if (*link)
        (*link)->back = &e->next;
    *link = e;
}

bool proc_holds(const rt_proc_list* list, const rt_proc_entry* entry)
{
    for (const rt_proc_entry* e = list->first; e; e = e->next)
        if (e == entry)
            return true;
    return false;
}

bool proc_selected(const rt_proc_entry* e, uint32_t flags, uint32_t value, uint32_t argument, uint32_t lowest,
                   uint32_t highest)
{
    if (e->rank < lowest || e->rank > highest)
        return false;
    if ((flags & rt_proc_walk_value) && e->value != value)
        return false;
    if ((flags & rt_proc_walk_scope) && e->scope != argument)
        return false;
    if ((flags & rt_proc_walk_scope_or_0) && e->scope != argument && e->scope != 0)
        return false;
    return true;
}

intptr_t proc_call(const rt_proc_entry& e, void* value_pointer, rt_proc_walk_adapter adapter, uint32_t argument)
{
    return adapter ? adapter(e.routine, value_pointer, e.value, argument) : e.routine(value_pointer, e.value);
}

rt_proc_list* exit_list(rt_thread_area* area)
{
    static_assert(offsetof(rt_thread_area, thread_exit_monitor) == offsetof(rt_thread_area, thread_exit_first) + 4);
    return reinterpret_cast<rt_proc_list*>(&area->thread_exit_first);
}

// ---- callback lists ----

// Behind every entry of the same or a lower rank.
void callback_link(rt_callback_list* list, rt_callback_entry* e)
{
    rt_callback_entry** link = &list->first;
    while (*link && (*link)->rank <= e->rank)
        link = &(*link)->next;
    e->next = *link;
    *link = e;
}

bool callback_unlink(rt_callback_list* list, rt_callback_entry* entry)
{
    for (rt_callback_entry** link = &list->first; *link; link = &(*link)->next) {
        if (*link == entry) {
            *link = entry->next;
            entry->next = nullptr;
            return true;
        }
    }
    return false;
}

} // namespace

rt_proc_entry* rt_proc_add(rt_proc_list* list, uint32_t rank, rt_proc_routine routine, uint32_t value, uint32_t scope,
                           uint32_t flags)
{
    rt_first_entry_init(rt_stage_init_list | rt_stage_switches);
    if (!routine)
        return nullptr;
    rwlock* monitor = monitor_of(&list->monitor);
    rwlock_write(monitor);
    rt_proc_entry* answer = nullptr;
    bool found = false;
    if (!(flags & rt_proc_always_new)) {
        for (rt_proc_entry* e = list->first; e; e = e->next) {
            if (e->routine != routine || ((flags & rt_proc_match_value) && e->value != value))
                continue;
            found = true;
            if (e->scope == scope) {
                answer = e;
                if ((flags & rt_proc_rerank) && e->rank != uint8_t(rank)) {
                    proc_unlink(e);
                    e->rank = uint8_t(rank);
                    proc_link(list, e);
                }
            }
            break;
        }
    }
    if (!found) {
        answer = static_cast<rt_proc_entry*>(
            mem_alloc_core(sizeof(rt_proc_entry), nullptr, nullptr, 1, rt_memory_key_proc_entry));
        if (answer) {
            answer->routine = routine;
            answer->rank = uint8_t(rank);
            answer->value = value;
            answer->scope = scope;
            proc_link(list, answer);
        }
    }
    rwlock_unwrite(monitor);
    return answer;
}

int rt_proc_remove(rt_proc_list* list, rt_proc_entry* entry, uint32_t flags)
{
    if (!entry)
        return 1;
    rwlock* monitor = (flags & rt_proc_walk_no_monitor) ? nullptr : monitor_of(&list->monitor);
    if (monitor)
        rwlock_write(monitor);
    bool held = proc_holds(list, entry);
    if (held)
        proc_unlink(entry);
    if (monitor)
        rwlock_unwrite(monitor);
    if (!held)
        return 1;
    mem_free_core(entry, nullptr, 0);
    return 0;
}

// A removing walk takes each entry out before calling it, so its routine
// may add or remove entries; it starts again from the head each time.
intptr_t rt_proc_walk(rt_proc_list* list, uint32_t flags, void* value_pointer, rt_proc_walk_adapter adapter,
                      uint32_t argument, uint32_t lowest_rank, uint32_t highest_rank)
{
    uint32_t value = value_pointer ? *static_cast<uint32_t*>(value_pointer) : 0;
    bool removing = flags & rt_proc_walk_remove;
    rwlock* monitor = (flags & rt_proc_walk_no_monitor) ? nullptr : monitor_of(&list->monitor);
    if (monitor)
        removing ? rwlock_write(monitor) : rwlock_read(monitor);
    intptr_t result = -1;
    if (removing) {
        for (;;) {
            rt_proc_entry* e = list->first;
            while (e && !proc_selected(e, flags, value, argument, lowest_rank, highest_rank))
                e = e->next;
            if (!e)
                break;
            rt_proc_entry copy = *e;
            proc_unlink(e);
            mem_free_core(e, nullptr, 0);
            result = proc_call(copy, value_pointer, adapter, argument);
            if ((flags & rt_proc_walk_stop_at_zero) && result == 0)
                break;
        }
    } else {
        for (rt_proc_entry* e = list->first; e; e = e->next) {
            if (!proc_selected(e, flags, value, argument, lowest_rank, highest_rank))
                continue;
            result = proc_call(*e, value_pointer, adapter, argument);
            if ((flags & rt_proc_walk_stop_at_zero) && result == 0)
                break;
        }
    }
    if (monitor)
        removing ? rwlock_unwrite(monitor) : rwlock_unread(monitor);
    return result;
}

// ---- thread exit procedures ----

void* cobpostthreadexitproc(int priority, tarnrun_exit_procedure procedure)
{
    if (priority < 0 || !procedure)
        return nullptr;
    return rt_proc_add(exit_list(rt_thread_area_current()), rt_proc_rank_of(priority),
                       reinterpret_cast<rt_proc_routine>(reinterpret_cast<void*>(procedure)), 0, 0,
                       rt_proc_match_value);
}

int cobremovethreadexitproc(void* entry)
{
    rt_thread_area* area = rt_thread_area_peek();
    if (!area)
        return 1;
    return rt_proc_remove(exit_list(area), static_cast<rt_proc_entry*>(entry), 0);
}

void* rt_thread_exit_proc_add(rt_thread_area* area, int locked, int priority, tarnrun_exit_procedure routine)
{
    if (locked || priority < 0 || !routine)
        return nullptr;
    return rt_proc_add(exit_list(area), rt_proc_rank_of(priority),
                       reinterpret_cast<rt_proc_routine>(reinterpret_cast<void*>(routine)), 0, 0,
                       rt_proc_match_value);
}

// The routines are the host's plain procedures: they are called without
// arguments of their own.
void rt_thread_exit_procs_run(rt_thread_area* area, int code)
{
    if (!area)
        return;
    bool traced = rt_trace_on(rt_trace_api, 1);
    if (traced)
        rt_trace_event(rt_event_procedures_begin, 1, 5);
    uint32_t value = uint32_t(code);
    uint32_t flags = rt_proc_walk_no_monitor | rt_proc_walk_value | (code == 0 ? uint32_t(rt_proc_walk_remove) : 0u);
    rt_proc_walk(exit_list(area), flags, &value, nullptr, 0, 0, 255);
    if (traced)
        rt_trace_event(rt_event_procedures_end, 1, 5);
}

// A thread's tidy runs its exit procedures.
__attribute__((constructor(os_hook_priority))) static void offer_thread_exit_procedures()
{
    rt_start_needs.thread_exit_procedures = [](rt_thread_area* area, int argument) {
        rt_thread_exit_procs_run(area, argument);
        // An area that goes takes its list's monitor with it.
        if (argument == 0 && area->thread_exit_monitor)
            rt_monitor_destroy(reinterpret_cast<rwlock**>(&area->thread_exit_monitor), rt_monitor_allow_existing);
    };
}

// ---- callback lists ----

void rt_callback_list_lock(rt_callback_list* list) { rwlock_write(monitor_of(&list->monitor)); }

void rt_callback_list_unlock(rt_callback_list* list)
{
    if (rwlock* m = __atomic_load_n(&list->monitor, __ATOMIC_ACQUIRE))
        rwlock_unwrite(m);
}

void rt_callback_list_monitor_destroy(rt_callback_list* list, uint32_t flags)
{
    rt_monitor_destroy(&list->monitor, flags | rt_monitor_allow_existing);
}

bool rt_callback_list_holds(const rt_callback_list* list, const rt_callback_entry* entry)
{
    for (const rt_callback_entry* e = list->first; e; e = e->next)
        if (e == entry)
            return true;
    return false;
}

rt_callback_entry* rt_callback_entry_add(void* value, rt_callback_list* list, uint32_t rank,
                                         rt_callback_routine routine, const void* data, uint32_t data_length)
{
    uint32_t size = uint32_t(sizeof(rt_callback_entry)) + data_length;
    if (size < data_length)
        return nullptr;
    auto* e = static_cast<rt_callback_entry*>(mem_alloc_core(size, nullptr, nullptr, 1, rt_memory_key_callback_entry));
    if (!e)
        return nullptr;
    void* argument = const_cast<void*>(data);
    if (data_length) {
        argument = e + 1;
        memcpy(argument, data, data_length);
    }
    rt_callback_entry_insert(value, list, e, rank, routine, argument);
    e->flags |= rt_callback_freed_by_runtime;
    return e;
}

void rt_callback_entry_insert(void* value, rt_callback_list* list, rt_callback_entry* entry, uint32_t rank,
                              rt_callback_routine routine, void* argument)
{
    entry->value = value;
    entry->routine = routine;
    entry->argument = argument;
    entry->rank = rank;
    entry->flags = rt_callback_in_use;
    rt_callback_list_lock(list);
    callback_link(list, entry);
    rt_callback_list_unlock(list);
}

void rt_callback_entry_rerank(rt_callback_list* list, rt_callback_entry* entry, uint32_t rank)
{
    rt_callback_list_lock(list);
    if (callback_unlink(list, entry)) {
        entry->rank = rank;
        callback_link(list, entry);
    }
    rt_callback_list_unlock(list);
}

bool rt_callback_entry_take(rt_thread_area* area, rt_callback_list* list, rt_callback_entry* entry, uint32_t reason,
                            int run)
{
    rt_callback_list_lock(list);
    bool taken = callback_unlink(list, entry);
    if (taken) {
        entry->flags |= rt_callback_taken;
        uint32_t flags = entry->flags;
        if (run)
            entry->routine(area ? area : rt_thread_area_current(), entry->value, reason, entry->argument);
        if (flags & rt_callback_freed_by_runtime)
            mem_free_core(entry, nullptr, 0);
    }
    rt_callback_list_unlock(list);
    return taken;
}

void rt_callback_list_run(rt_thread_area* area, void* subject, rt_callback_list* list, uint32_t reason)
{
    if (!area)
        area = rt_thread_area_current();
    uint32_t host_entry = area->host_entry;
    area->host_entry = 1;
    rt_callback_list_lock(list);
    while (rt_callback_entry* e = list->first) {
        list->first = e->next;
        e->next = nullptr;
        e->flags |= rt_callback_taken;
        uint32_t flags = e->flags;
        e->routine(area, subject, reason, e->argument);
        if (flags & rt_callback_freed_by_runtime)
            mem_free_core(e, nullptr, 0);
    }
    rt_callback_list_unlock(list);
    area->host_entry = host_entry;
}
