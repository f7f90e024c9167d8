// The live-block index: the data address and header of every live block,
// tracked or not. An address a caller hands back, and a chain link, is
// looked up here before anything is read through it, so a foreign, freed
// or damaged one is found without touching the memory it names.
#include "memory/memory_internal.h"
#include "os/heaps.h"

namespace {

constexpr uint32_t first_capacity = 256;   // a power of two; half of it may be used

// An open-addressing map of addresses (never 0) with linear probing;
// removal shifts the following entries back, so no tombstones are left.
struct address_pair {
    uintptr_t key;
    uintptr_t value;
};

struct address_map {
    address_pair* pairs;
    uint32_t capacity;   // a power of two
    uint32_t shift;      // 32 less its bits
    uint32_t count;
};

address_map by_data;   // data address -> header

// The distances from a header to its data that the layouts allow: plain,
// guarded, chained and code blocks, with and without guard and callback.
const uint32_t header_to_data[] = {20, 24, 28, 32, 36};

// Multiplicative hashing, taking the product's high bits: the low bits of
// aligned addresses are all zero.
uint32_t home_of(const address_map& m, uintptr_t key) { return (uint32_t(key) * 2654435761u) >> m.shift; }

uint32_t slot_of(const address_map& m, uintptr_t key)
{
    uint32_t i = home_of(m, key);
    while (m.pairs[i].key && m.pairs[i].key != key)
        i = (i + 1) & (m.capacity - 1);
    return i;
}

uintptr_t find(const address_map& m, uintptr_t key)
{
    if (!m.capacity || !key)
        return 0;
    const address_pair& p = m.pairs[slot_of(m, key)];
    return p.key == key ? p.value : 0;
}

void put(address_map& m, uintptr_t key, uintptr_t value)
{
    address_pair& p = m.pairs[slot_of(m, key)];
    if (!p.key)
        m.count++;
    p = {key, value};
}

void drop(address_map& m, uintptr_t key)
{
    if (!m.capacity)
        return;
    uint32_t mask = m.capacity - 1;
    uint32_t i = slot_of(m, key);
    if (m.pairs[i].key != key)
        return;
    m.count--;
    // Entries after the hole move back into it unless their home lies
    // cyclically after the hole and at or before their own slot.
    for (uint32_t j = (i + 1) & mask; m.pairs[j].key; j = (j + 1) & mask) {
        uint32_t home = home_of(m, m.pairs[j].key);
        bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (stays)
            continue;
        m.pairs[i] = m.pairs[j];
        i = j;
    }
    m.pairs[i] = {0, 0};
}

void release(address_map& m)
{
    os_heap_free(m.pairs, mem_key_tables);
    m = address_map{};
}

// Room for one more entry, the map at most half full.
bool reserve(address_map& m)
{
    if (uint64_t(m.count + 1) * 2 <= m.capacity)
        return true;
    uint32_t capacity = m.capacity ? m.capacity * 2 : first_capacity;
    if (capacity == 0 || capacity > 0x40000000u / sizeof(address_pair))
        return false;
    address_map grown{};
    uint32_t bytes = capacity * uint32_t(sizeof(address_pair));
    grown.pairs = static_cast<address_pair*>(os_heap_alloc(bytes, mem_key_tables));
    if (!grown.pairs)
        return false;
    memset(grown.pairs, 0, bytes);
    grown.capacity = capacity;
    grown.shift = 32 - uint32_t(__builtin_ctz(capacity));
    for (uint32_t i = 0; i < m.capacity; ++i)
        if (m.pairs[i].key)
            put(grown, m.pairs[i].key, m.pairs[i].value);
    release(m);
    m = grown;
    return true;
}

uintptr_t word(const void* p) { return reinterpret_cast<uintptr_t>(p); }

} // namespace

bool mem_live_enter(mem_header* h, void* data)
{
    if (!reserve(by_data))
        return false;
    put(by_data, word(data), word(h));
    return true;
}

void mem_live_leave(mem_header*, void* data) { drop(by_data, word(data)); }

mem_header* mem_live_header(const void* data) { return reinterpret_cast<mem_header*>(find(by_data, word(data))); }

// A header is live when one of the data addresses its layouts allow is a
// live block's whose header it is.
void* mem_live_data(const mem_header* h)
{
    if (!h)
        return nullptr;
    for (uint32_t distance : header_to_data) {
        uintptr_t data = word(h) + distance;
        if (data > word(h) && find(by_data, data) == word(h))
            return reinterpret_cast<void*>(data);
    }
    return nullptr;
}

bool mem_live_link(const mem_header* link)
{
    if (!link)
        return true;
    return mem_live_data(link) && (link->flags & mem_flag_chained);
}

void mem_live_term()
{
    if (by_data.count == 0)
        release(by_data);
}
