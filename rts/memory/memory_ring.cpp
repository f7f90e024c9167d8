// The free-check ring: freed blocks stay allocated, filled with the guard
// pattern, until their place comes round again; a write into one of them
// meanwhile is found when it leaves the ring (or by the full check).
#include "memory/memory_internal.h"
#include "os/heaps.h"

namespace {

// An entry leaves the ring. Damage is reported and the block kept, since
// memory that someone still writes to must not be handed out again.
void let_go(mem_header* h, bool check, mem_error* err)
{
    mem_check_detail d;
    if (check && !mm.stop_checking && !(mem_guards_sound(h, &d) && mem_fill_sound(h, &d))) {
        mem_report(d, err);
        return;
    }
    mem_give_back(h, err);
}

mem_header** new_entries(uint32_t capacity)
{
    if (capacity > 0xFFFFFFFFu / sizeof(mem_header*))
        return nullptr;
    auto* e = static_cast<mem_header**>(os_heap_alloc(capacity * uint32_t(sizeof(mem_header*)), mem_key_tables));
    if (e)
        memset(e, 0, capacity * sizeof(mem_header*));
    return e;
}

} // namespace

bool mem_ring_active() { return mm.ring.entries != nullptr; }

void mem_ring_put(mem_header* h, mem_error* err)
{
    mem_ring& r = mm.ring;
    if (r.cursor >= r.capacity)
        r.cursor = 0;
    if (mem_header* old = r.entries[r.cursor])
        let_go(old, true, err);
    mem_fill(h);
    r.entries[r.cursor] = h;
    if (++r.cursor >= r.capacity)
        r.cursor = 0;
}

mem_header* mem_ring_take(uint32_t key, uint32_t total, mem_error* err)
{
    mem_ring& r = mm.ring;
    for (uint32_t n = 0; n < r.capacity; ++n) {
        uint32_t i = (r.cursor + r.capacity - 1 - n) % r.capacity;   // newest first
        mem_header* h = r.entries[i];
        if (!h)
            continue;
        mem_check_detail d;
        if (!mem_guards_sound(h, &d)) {
            if (mem_report(d, err))
                return nullptr;
            continue;
        }
        if (h->key == key && h->total_size == total && mem_fill_sound(h, &d)) {
            r.entries[i] = nullptr;
            return h;
        }
    }
    return nullptr;
}

bool mem_ring_resize(uint32_t capacity, mem_error* err)
{
    mem_header** entries = new_entries(capacity);
    if (!entries)
        return false;
    mem_ring& r = mm.ring;
    uint32_t kept = 0;
    if (r.entries) {
        uint32_t held = 0;
        for (uint32_t i = 0; i < r.capacity; ++i)
            held += r.entries[i] != nullptr;
        uint32_t surplus = held > capacity ? held - capacity : 0;
        for (uint32_t k = 0; k < r.capacity; ++k) {   // oldest first
            mem_header* h = r.entries[(r.cursor + k) % r.capacity];
            if (!h)
                continue;
            if (surplus) {
                let_go(h, true, err);
                --surplus;
            } else {
                entries[kept++] = h;
            }
        }
        os_heap_free(r.entries, mem_key_tables);
    }
    r.entries = entries;
    r.capacity = capacity;
    r.cursor = kept % capacity;
    return true;
}

void mem_ring_drop(bool check, mem_error* err)
{
    mem_ring& r = mm.ring;
    if (!r.entries)
        return;
    for (uint32_t k = 0; k < r.capacity; ++k)
        if (mem_header* h = r.entries[(r.cursor + k) % r.capacity])
            let_go(h, check, err);
    os_heap_free(r.entries, mem_key_tables);
    r = mem_ring{};
}
