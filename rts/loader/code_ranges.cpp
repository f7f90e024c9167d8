// Readers take no lock: they read the sequence word, the table, then the
// word again, and look again when it changed or was odd. Writers hold the
// lock and make the word odd around each change. A table that is outgrown
// stays allocated (chained to its successor's record) so that a reader
// still walking it never reads freed memory.
#include "loader/code_ranges.h"
#include "platform/fork_hooks.h"
#include "platform/lock.h"
#include <stdlib.h>
#include <string.h>

extern "C" {
extern const char __ehdr_start[] __attribute__((visibility("hidden")));
extern const char etext[] __attribute__((visibility("hidden")));
}

namespace {

struct code_range {
    uint32_t start, end;   // end 0: a free slot
};

struct range_table {
    range_table* outgrown;   // the table this one replaced
    uint32_t capacity;
    uint32_t used;           // slots in use or freed, from 0
    code_range ranges[1];
};

constexpr uint32_t first_capacity = 64;

constinit plat_lock ranges_lock = PLAT_LOCK_INIT;
range_table* table;     // read atomically
uint32_t sequence;      // odd while a writer changes the table

__attribute__((constructor)) void renew_after_fork() { plat_fork_renew(&ranges_lock); }

range_table* table_make(uint32_t capacity)
{
    size_t size = sizeof(range_table) + (capacity - 1) * sizeof(code_range);
    auto* t = static_cast<range_table*>(calloc(1, size));
    if (t)
        t->capacity = capacity;
    return t;
}

uint32_t load(const uint32_t& w) { return __atomic_load_n(&w, __ATOMIC_ACQUIRE); }
void store(uint32_t& w, uint32_t v) { __atomic_store_n(&w, v, __ATOMIC_RELEASE); }

void begin_change() { __atomic_fetch_add(&sequence, 1, __ATOMIC_ACQ_REL); }
void end_change() { __atomic_fetch_add(&sequence, 1, __ATOMIC_RELEASE); }

// The start of the range that holds the address, or 0.
uint32_t holding_start(uint32_t address)
{
    const range_table* t = __atomic_load_n(&table, __ATOMIC_ACQUIRE);
    if (!t)
        return 0;
    uint32_t n = load(t->used);
    for (uint32_t i = 0; i < n && i < t->capacity; ++i) {
        uint32_t start = load(t->ranges[i].start), end = load(t->ranges[i].end);
        if (address >= start && address < end)
            return start;
    }
    return 0;
}

bool in_table(uint32_t address) { return holding_start(address) != 0; }

} // namespace

int rt_code_address_known(uint32_t address)
{
    if (address >= uint32_t(uintptr_t(__ehdr_start)) && address < uint32_t(uintptr_t(etext)))
        return 1;
    for (;;) {
        uint32_t before = load(sequence);
        if (before & 1)
            continue;
        bool found = in_table(address);
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        if (load(sequence) == before)
            return found ? 1 : 0;
    }
}

uint32_t rt_code_range_start(uint32_t address)
{
    for (;;) {
        uint32_t before = load(sequence);
        if (before & 1)
            continue;
        uint32_t start = holding_start(address);
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        if (load(sequence) == before)
            return start;
    }
}

bool rt_code_range_register(uint32_t start, uint32_t end)
{
    if (end <= start)
        return true;
    plat_lock_enter(&ranges_lock);
    range_table* t = table;
    uint32_t slot = t ? t->used : 0;
    for (uint32_t i = 0; t && i < t->used; ++i)
        if (t->ranges[i].end == 0) {
            slot = i;
            break;
        }
    bool done = true;
    if (!t || slot == t->capacity) {
        range_table* grown = table_make(t ? t->capacity * 2 : first_capacity);
        if (!grown) {
            done = false;
        } else {
            if (t) {
                memcpy(grown->ranges, t->ranges, t->used * sizeof(code_range));
                grown->used = t->used;
            }
            grown->outgrown = t;
            __atomic_store_n(&table, grown, __ATOMIC_RELEASE);
            t = grown;
        }
    }
    if (done) {
        begin_change();
        store(t->ranges[slot].start, start);
        store(t->ranges[slot].end, end);
        if (slot == t->used)
            store(t->used, slot + 1);
        end_change();
    }
    plat_lock_leave(&ranges_lock);
    return done;
}

void rt_code_range_withdraw(uint32_t start, uint32_t end)
{
    plat_lock_enter(&ranges_lock);
    range_table* t = table;
    for (uint32_t i = 0; t && i < t->used; ++i)
        if (t->ranges[i].start == start && t->ranges[i].end == end) {
            begin_change();
            store(t->ranges[i].end, 0);
            store(t->ranges[i].start, 0);
            end_change();
            break;
        }
    plat_lock_leave(&ranges_lock);
}
