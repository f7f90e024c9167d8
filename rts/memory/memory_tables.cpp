// Block tables: one for key 1, one for every other key. A block's slot
// lets a free tell a live block from one already freed, and lets the full
// check walk every live block.
#include "memory/memory_internal.h"
#include "kernel/trace.h"
#include "os/heaps.h"

namespace {

constexpr uint32_t first_capacity = 256;
constexpr uint32_t doubling_limit = 65536;
constexpr uint32_t growth_step = 65536;

bool is_live(uintptr_t v) { return v != 0 && !(v & 1); }
uintptr_t free_value(uint32_t next_plus_one) { return (uintptr_t(next_plus_one) << 1) | 1; }
uint32_t next_of(uintptr_t v) { return uint32_t(v >> 1); }

bool resize(mem_table& t, uint32_t capacity)
{
    size_t bytes = size_t(capacity) * sizeof(uintptr_t);
    void* s = t.slots ? os_heap_realloc(t.slots, uint32_t(bytes), mem_key_tables)
                      : os_heap_alloc(uint32_t(bytes), mem_key_tables);
    if (!s)
        return false;
    t.slots = static_cast<uintptr_t*>(s);
    if (capacity > t.capacity)
        memset(t.slots + t.capacity, 0, size_t(capacity - t.capacity) * sizeof(uintptr_t));
    t.capacity = capacity;
    return true;
}

bool grow(mem_table& t, mem_error* err)
{
    uint32_t capacity = t.capacity == 0              ? first_capacity
                        : t.capacity < doubling_limit ? t.capacity * 2
                                                      : t.capacity + growth_step;
    if (capacity > mem_slot_limit)
        capacity = mem_slot_limit;
    if (capacity <= t.capacity) {   // every slot up to the limit is in use
        mem_strategy_fall_back();
        mem_fail(err, mem_error_no_memory, __LINE__);
        return false;
    }
    return resize(t, capacity);
}

// Free slots below the count, lowest first, form the free list.
void rebuild_free_list(mem_table& t)
{
    t.free_head = 0;
    for (uint32_t i = t.count; i-- > 0;)
        if (!is_live(t.slots[i])) {
            t.slots[i] = free_value(t.free_head);
            t.free_head = i + 1;
        }
}

// Live blocks move down into free slots, in order; code blocks stay where
// they are, since their index word may lie in read-only pages.
void compact(mem_table& t, mem_error* err)
{
    if (!t.slots)
        return;
    for (uint32_t i = 0; i < t.count; ++i)
        if (!is_live(t.slots[i]))
            t.slots[i] = 0;
    uint32_t hole = 0;
    for (uint32_t i = 0; i < t.count; ++i) {
        auto* h = reinterpret_cast<mem_header*>(t.slots[i]);
        if (!h || (h->flags & mem_flag_code))
            continue;
        while (hole < i && t.slots[hole])
            ++hole;
        if (hole >= i)
            continue;
        uint32_t* index = mem_index_of(mem_data_of(h));
        *index = (*index & mem_index_kind_mask) | hole;
        t.slots[hole++] = t.slots[i];
        t.slots[i] = 0;
    }
    while (t.count > 0 && !t.slots[t.count - 1])
        --t.count;
    rebuild_free_list(t);
    if (t.count < t.capacity / 2) {
        uint32_t capacity = t.count + t.count / 2;
        if (capacity < first_capacity)
            capacity = first_capacity;
        if (capacity < t.capacity && !resize(t, capacity)) {
            mem_strategy_fall_back();
            mem_fail(err, mem_error_no_memory, __LINE__);
        }
    }
}

} // namespace

mem_table& mem_table_of(uint32_t key) { return mm.tables[key == mem_key_code ? 0 : 1]; }

bool mem_table_enter(mem_header* h, uint32_t* slot, mem_error* err)
{
    mem_table& t = mem_table_of(h->key);
    uint32_t i;
    if (t.free_head) {
        i = t.free_head - 1;
        t.free_head = next_of(t.slots[i]);
    } else {
        if (t.count == t.capacity && !grow(t, err))
            return false;
        i = t.count++;
    }
    t.slots[i] = reinterpret_cast<uintptr_t>(h);
    t.live++;
    *slot = i;
    return true;
}

void mem_table_leave(uint32_t key, uint32_t slot)
{
    mem_table& t = mem_table_of(key);
    if (slot >= t.count || !is_live(t.slots[slot]))
        return;
    if (slot == t.count - 1) {
        t.slots[slot] = 0;
        t.count--;
    } else {
        t.slots[slot] = free_value(t.free_head);
        t.free_head = slot + 1;
    }
    t.live--;
}

bool mem_slot_holds(uint32_t key, uint32_t slot, const mem_header* h)
{
    const mem_table& t = mem_table_of(key);
    return slot < t.count && t.slots[slot] == reinterpret_cast<uintptr_t>(h);
}

void mem_slot_set(uint32_t key, uint32_t slot, mem_header* h)
{
    mem_table& t = mem_table_of(key);
    if (slot < t.count)
        t.slots[slot] = reinterpret_cast<uintptr_t>(h);
}

void mem_tables_compact(mem_error* err)
{
    for (mem_table& t : mm.tables)
        if (!err->code)
            compact(t, err);
}

uint32_t mem_tables_term()
{
    uint32_t left = 0;
    for (mem_table& t : mm.tables) {
        if (t.live == 0) {
            os_heap_free(t.slots, mem_key_tables);
            t = mem_table{};
            continue;
        }
        left += t.live;
        if (rt_trace_on(rt_trace_memory, 1))
            mem_table_walk(t, [](mem_header* h, uint32_t) {
                rt_trace_event(mem_event_left_at_end, 1, 0, mem_data_of(h), uint32_t(h->key), mem_data_length(h));
                return true;
            });
    }
    return left;
}
