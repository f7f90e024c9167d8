// The live-block index: the data and header address of every live block,
// tracked or not. An address a caller hands back, and a chain link, is
// looked up here before anything is read through it, so a foreign, freed
// or damaged one is found without touching the memory it names.
#include "memory/memory_internal.h"
#include "os/heaps.h"

namespace {

constexpr uint32_t first_capacity = 256;   // a power of two; half of it may be used

// An open-addressing map of addresses (never 0) with linear probing;
// removal shifts the following entries back, so no tombstones are left.
struct address_map {
    uintptr_t* keys;
    uintptr_t* values;
    uint32_t capacity;
    uint32_t count;
};

address_map by_data;     // data address -> header
address_map by_header;   // header -> data address

uint32_t home_of(const address_map& m, uintptr_t key)
{
    return (uint32_t(key) * 2654435761u) & (m.capacity - 1);
}

uint32_t slot_of(const address_map& m, uintptr_t key)
{
    uint32_t i = home_of(m, key);
    while (m.keys[i] && m.keys[i] != key)
        i = (i + 1) & (m.capacity - 1);
    return i;
}

uintptr_t find(const address_map& m, uintptr_t key)
{
    if (!m.capacity || !key)
        return 0;
    uint32_t i = slot_of(m, key);
    return m.keys[i] == key ? m.values[i] : 0;
}

void put(address_map& m, uintptr_t key, uintptr_t value)
{
    uint32_t i = slot_of(m, key);
    if (!m.keys[i])
        m.count++;
    m.keys[i] = key;
    m.values[i] = value;
}

void drop(address_map& m, uintptr_t key)
{
    if (!m.capacity)
        return;
    uint32_t mask = m.capacity - 1;
    uint32_t i = slot_of(m, key);
    if (m.keys[i] != key)
        return;
    m.count--;
    // Entries after the hole move back into it unless their home lies
    // cyclically after the hole and at or before their own slot.
    for (uint32_t j = (i + 1) & mask; m.keys[j]; j = (j + 1) & mask) {
        uint32_t home = home_of(m, m.keys[j]);
        bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (stays)
            continue;
        m.keys[i] = m.keys[j];
        m.values[i] = m.values[j];
        i = j;
    }
    m.keys[i] = 0;
    m.values[i] = 0;
}

void release(address_map& m)
{
    os_heap_free(m.keys, mem_key_tables);
    os_heap_free(m.values, mem_key_tables);
    m = address_map{};
}

// Room for one more entry, the map at most half full.
bool reserve(address_map& m)
{
    if (uint64_t(m.count + 1) * 2 <= m.capacity)
        return true;
    uint32_t capacity = m.capacity ? m.capacity * 2 : first_capacity;
    if (capacity == 0 || capacity > 0x40000000u / sizeof(uintptr_t))
        return false;
    address_map grown{};
    uint32_t bytes = capacity * uint32_t(sizeof(uintptr_t));
    grown.keys = static_cast<uintptr_t*>(os_heap_alloc(bytes, mem_key_tables));
    grown.values = static_cast<uintptr_t*>(os_heap_alloc(bytes, mem_key_tables));
    if (!grown.keys || !grown.values) {
        release(grown);
        return false;
    }
    memset(grown.keys, 0, bytes);
    memset(grown.values, 0, bytes);
    grown.capacity = capacity;
    for (uint32_t i = 0; i < m.capacity; ++i)
        if (m.keys[i])
            put(grown, m.keys[i], m.values[i]);
    release(m);
    m = grown;
    return true;
}

uintptr_t word(const void* p) { return reinterpret_cast<uintptr_t>(p); }

} // namespace

bool mem_live_enter(mem_header* h, void* data)
{
    if (!reserve(by_data) || !reserve(by_header))
        return false;
    put(by_data, word(data), word(h));
    put(by_header, word(h), word(data));
    return true;
}

void mem_live_leave(mem_header* h, void* data)
{
    drop(by_data, word(data));
    drop(by_header, word(h));
}

mem_header* mem_live_header(const void* data) { return reinterpret_cast<mem_header*>(find(by_data, word(data))); }

void* mem_live_data(const mem_header* h) { return reinterpret_cast<void*>(find(by_header, word(h))); }

bool mem_live_link(const mem_header* link)
{
    if (!link)
        return true;
    return mem_live_data(link) && (link->flags & mem_flag_chained);
}

void mem_live_term()
{
    if (by_data.count == 0) {
        release(by_data);
        release(by_header);
    }
}
