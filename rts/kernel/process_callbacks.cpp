// The process callback lists. Nodes change only under the lock held
// exclusively; a run copies its list under the shared lock and calls the
// copy with no lock held, so a routine that adds to the lists cannot wait
// on its own run.
#include "kernel/process_callbacks.h"
#include "kernel/monitors.h"
#include "kernel/run_time_errors.h"
#include "kernel/trace.h"
#include "memory/memory.h"
#include "rts_error_numbers.h"

namespace {

constexpr uint32_t trace_container = 0x4;   // the "CONTAINER" property of "KQ.RTS"

rt_proc_node* heads[rt_proc_lists];
rwlock* lists_lock;   // null before start-up and after the tidy: one thread runs then

const uint32_t list_events[rt_proc_lists] = {
    rt_event_proc_list_notification, rt_event_proc_list_unused, rt_event_proc_list_run_unit_start,
    rt_event_proc_list_run_unit_end, rt_event_proc_list_process_end,
};

void lock_shared()
{
    if (lists_lock)
        rwlock_read(lists_lock);
}
void unlock_shared()
{
    if (lists_lock)
        rwlock_unread(lists_lock);
}
void lock_exclusive()
{
    if (lists_lock)
        rwlock_write(lists_lock);
}
void unlock_exclusive()
{
    if (lists_lock)
        rwlock_unwrite(lists_lock);
}

// One item of `length` bytes.
void trace_bytes(uint32_t event, const uint8_t* bytes, uint32_t length)
{
    const uint32_t type = tarnrun_item_bytes;
    const void* value = bytes;
    rt_trace_items(event, 1, 1, &type, &length, &value);
}

// Event 43: the identifier most significant byte first, then 0 before the
// call or 1 after it.
void trace_call(uint32_t identifier, uint8_t after)
{
    const uint8_t id[4] = {uint8_t(identifier >> 24), uint8_t(identifier >> 16), uint8_t(identifier >> 8),
                           uint8_t(identifier)};
    const uint32_t types[2] = {tarnrun_item_unsigned_be, tarnrun_item_bytes};
    const uint32_t lengths[2] = {4, 1};
    const void* values[2] = {id, &after};
    rt_trace_items(rt_event_proc_list_call, 1, 2, types, lengths, values);
}

bool container_traced(uint32_t highest_level)
{
    return (*rt_trace_flags_ptr & trace_container) && *rt_trace_level_ptr <= highest_level;
}

struct call_copy {
    rt_proc_routine routine;
    uint32_t identifier;
};

constexpr uint32_t copies_on_stack = 32;

const rt_tunable container_tunables[7] = {
    {"reuse_container", 0x15000002, 4, 0, 1, 1, 0},
    {"max_success_code", 0x14000001, 0, 0, 0x7FFFFFFF, 1, 0},
    {"max_success_code_enabled", 0x15000002, 5, 0, 1, 1, 0},
    {"app_always_exits", 0x15000002, 6, 0, 1, 1, 0},
    {"reuse_container_after_error", 0x15000002, 7, 0, 1, 1, 0},
    {"application_returns_http_status", 0x15000002, 8, 0, 1, 1, 0},
    {"output_filtering_enabled", 0x15000002, 9, 0, 1, 1, 0},
};

} // namespace

void* rt_proc_list_add(rt_proc_routine routine, uint32_t list, int32_t priority, uint32_t identifier)
{
    if (list >= rt_proc_lists)
        return nullptr;
    auto* node = static_cast<rt_proc_node*>(
        mem_alloc_core(sizeof(rt_proc_node), nullptr, nullptr, 0, rt_memory_key_proc_list));
    if (!node)
        kQt_execerr(rts_error_memory_short);
    *node = rt_proc_node{nullptr, priority, routine, identifier};
    lock_exclusive();
    rt_proc_node** at = &heads[list];
    while (*at && (*at)->priority <= priority)
        at = &(*at)->next;
    node->next = *at;
    *at = node;
    unlock_exclusive();
    return node;
}

void rt_proc_list_run(rt_thread_area* area, uint32_t list, void* argument)
{
    if (list >= rt_proc_lists)
        return;
    if (area)
        area->thread_flags &= ~rt_thread_flags_proc_mark;

    call_copy on_stack[copies_on_stack];
    call_copy* copy = on_stack;
    uint32_t count = 0;
    lock_shared();
    for (rt_proc_node* n = heads[list]; n; n = n->next)
        count++;
    if (count > copies_on_stack)
        copy = static_cast<call_copy*>(
            mem_alloc_core(count * sizeof(call_copy), nullptr, nullptr, 0, rt_memory_key_proc_list));
    if (copy) {
        uint32_t i = 0;
        for (rt_proc_node* n = heads[list]; n; n = n->next)
            copy[i++] = call_copy{n->routine, n->identifier};
    }
    unlock_shared();
    if (!copy)
        kQt_execerr(rts_error_memory_short);

    static const uint8_t begun[4] = {0, 0, 0, 0}, ended[4] = {1, 0, 0, 0};
    if (container_traced(1))
        trace_bytes(list_events[list], begun, 4);
    for (uint32_t i = 0; i < count; i++) {
        bool traced = container_traced(0);
        if (traced)
            trace_call(copy[i].identifier, 0);
        if (copy[i].routine)
            copy[i].routine(area, argument);
        if (traced)
            trace_call(copy[i].identifier, 1);
    }
    if (container_traced(1))
        trace_bytes(list_events[list], ended, 4);
    if (copy != on_stack)
        mem_free_core(copy, nullptr, 0);

    if (area && (area->thread_flags & rt_thread_flags_proc_mark))
        area->thread_flags |= rt_thread_flags_proc_marked;
}

const rt_tunable* rt_proc_list_schema(uint32_t index) { return index < 7 ? &container_tunables[index] : nullptr; }

const rt_tunable* rt_proc_list_schemas(uint32_t* count)
{
    if (count)
        *count = 7;
    return container_tunables;
}

void rt_proc_trace_flag(uint32_t event, uint32_t flag)
{
    const uint32_t word = flag == 0 ? 1 : 0;
    const uint32_t type = tarnrun_item_bytes, length = 4;
    const void* value = &word;
    rt_trace_items(event, 1, 1, &type, &length, &value);
}

void rt_proc_lists_start()
{
    if (!lists_lock)
        rt_monitor_create(&lists_lock, 0);
}

void rt_proc_lists_process_end()
{
    rt_proc_list_run(nullptr, rt_proc_list_process_end, nullptr);
    rt_proc_node* gone[rt_proc_lists];
    lock_exclusive();
    for (uint32_t i = 0; i < rt_proc_lists; i++) {
        gone[i] = heads[i];
        heads[i] = nullptr;
    }
    unlock_exclusive();
    for (rt_proc_node* n : gone)
        while (n) {
            rt_proc_node* next = n->next;
            mem_free_core(n, nullptr, 0);
            n = next;
        }
}

void rt_proc_lists_stop()
{
    if (lists_lock)
        rt_monitor_destroy(&lists_lock, 0);
}
