// Heap records over the C heap: selection by memory key, the cushion, and
// the low-memory path that gives the cushion back piece by piece.
#include "os/heaps.h"
#include "platform/fork_hooks.h"
#include "platform/lock.h"
#include "platform/memory.h"
#include <stdlib.h>

namespace {

void* c_alloc(size_t bytes) { return malloc(bytes); }
void c_free(void* block) { free(block); }
void* c_realloc(void* block, size_t bytes) { return realloc(block, bytes); }
uint64_t c_free_space() { return plat_vm_free_total(); }

struct reserve_range {
    void* base;
    uint32_t size;
};

// The table and the cushion change under this lock; the C heap serialises
// itself. It is a leaf: nothing else is taken while it is held.
plat_lock heaps_lock = PLAT_LOCK_INIT;
os_heap heaps[os_heap_count];
reserve_range ranges[2];
uint32_t cushion_block_size = os_cushion_default / 8;
uint32_t low_memory;   // process-wide, set on the first failed allocation

struct held {
    held() { plat_lock_enter(&heaps_lock); }
    ~held() { plat_lock_leave(&heaps_lock); }
};

__attribute__((constructor)) void hold_across_fork() { plat_fork_hold(&heaps_lock, plat_fork_rank_leaf); }

void drop_cushion(os_heap& h)
{
    if (h.cushion) {
        os_heap_system.free(h.cushion);
        h.cushion = nullptr;
        h.cushion_size = 0;
    }
}

void take_cushion(os_heap& h)
{
    h.cushion = cushion_block_size ? os_heap_system.alloc(cushion_block_size) : nullptr;
    h.cushion_size = h.cushion ? cushion_block_size : 0;
}

void release_range(reserve_range& r)
{
    if (r.base) {
        os_heap_system.release(r.base, r.size);
        r.base = nullptr;
        r.size = 0;
    }
}

void reserve(reserve_range& r, uint32_t size)
{
    release_range(r);
    r.base = os_heap_system.reserve(size);
    r.size = r.base ? size : 0;
}

os_heap* heap_of(uint32_t key)
{
    os_heap& h = heaps[os_heap_index(key)];
    if (!__atomic_load_n(&h.created, __ATOMIC_ACQUIRE)) {
        held lock;
        if (!h.created) {
            take_cushion(h);
            __atomic_store_n(&h.created, 1, __ATOMIC_RELEASE);
        }
    }
    return &h;
}

// Memory has run out before: give back what the cushion holds, step by step.
// A heap that failed before for this size or less is not compacted again,
// but the request is still tried: memory may have been freed meanwhile.
void* alloc_when_low(os_heap& h, uint32_t bytes)
{
    held lock;
    drop_cushion(h);
    if (!(h.failed && bytes >= h.failed_size))
        os_heap_system.trim();
    if (void* p = os_heap_system.alloc(bytes))
        return p;
    bool first_was_gone = ranges[0].base == nullptr;
    if (!first_was_gone) {
        release_range(ranges[0]);
        drop_cushion(heaps[0]);
        if (void* p = os_heap_system.alloc(bytes))
            return p;
    }
    if (!h.failed || bytes < h.failed_size)
        h.failed_size = bytes;
    h.failed = 1;
    if (first_was_gone)
        release_range(ranges[1]);
    return nullptr;
}

} // namespace

os_heap_services os_heap_system = {c_alloc, c_free, c_realloc, plat_heap_trim, c_free_space, plat_vm_reserve,
                                   plat_vm_release};

uint32_t os_heap_index(uint32_t key)
{
    if (key < 50 || key > 65)
        return key > 0x7FFF ? 2 : 1;
    if (!(key & 0x2))
        return 3;
    return (key & 0x1) ? 2 : 1;
}

void* os_heap_alloc(uint32_t bytes, uint32_t key)
{
    os_heap& h = *heap_of(key);
    if (!__atomic_load_n(&low_memory, __ATOMIC_ACQUIRE)) {
        if (void* p = os_heap_system.alloc(bytes))
            return p;
        __atomic_store_n(&low_memory, 1, __ATOMIC_RELEASE);
        return nullptr;
    }
    return alloc_when_low(h, bytes);
}

void os_heap_free(void* block, uint32_t key)
{
    if (!block)
        return;
    os_heap& h = *heap_of(key);
    os_heap_system.free(block);
    if (__atomic_add_fetch(&h.free_count, 1, __ATOMIC_ACQ_REL) > os_heap_compact_every) {
        __atomic_store_n(&h.free_count, 0, __ATOMIC_RELEASE);
        os_heap_system.trim();
    }
}

void* os_heap_realloc(void* block, uint32_t bytes, uint32_t key)
{
    heap_of(key);
    return os_heap_system.realloc(block, bytes);
}

void* kQ_get_heapid(uint32_t key) { return heap_of(key); }

void os_heaps_compact()
{
    os_heap_system.trim();
    for (os_heap& h : heaps)
        __atomic_store_n(&h.free_count, 0, __ATOMIC_RELEASE);
}

void os_heaps_destroy()
{
    held lock;
    for (uint32_t i = 1; i < os_heap_count; ++i) {
        drop_cushion(heaps[i]);
        heaps[i] = os_heap{};
    }
    drop_cushion(heaps[0]);
    release_range(ranges[0]);
    release_range(ranges[1]);
}

int os_heaps_validate() { return 1; }

void os_cushion_init()
{
    held lock;
    heaps[0].created = 1;
    cushion_block_size = os_cushion_default / 8;
    reserve(ranges[0], os_cushion_default / 4);
    reserve(ranges[1], os_cushion_default / 4);
    drop_cushion(heaps[0]);
    take_cushion(heaps[0]);
}

uint64_t kQt_os_mm_set_cushion(uint32_t value_low, uint32_t value_high, uint32_t percentage)
{
    uint64_t value = uint64_t(value_high) << 32 | value_low;
    if (percentage == 0 || percentage > 100)
        return value;
    uint64_t space = os_heap_system.free_address_space();
    uint64_t cushion = space / 100 * percentage + space % 100 * percentage / 100;
    if (cushion <= os_cushion_default)
        return value;
    // The pieces must fit the heaps' 32-bit sizes.
    if (cushion / 4 > 0xFFFFFFFFu)
        cushion = uint64_t(0xFFFFFFFFu) * 4;
    held lock;
    reserve(ranges[0], uint32_t(cushion / 4));
    reserve(ranges[1], uint32_t(cushion / 4));
    cushion_block_size = uint32_t(cushion / 8);
    // What the system gave, not what was asked: a range or block it refused
    // is no part of the cushion.
    uint64_t reserved = uint64_t(ranges[0].size) + ranges[1].size;
    for (os_heap& h : heaps)
        if (h.created) {
            drop_cushion(h);
            take_cushion(h);
            reserved += h.cushion_size;
        }
    return reserved;
}

const os_heap* os_heap_record(uint32_t index) { return index < os_heap_count ? &heaps[index] : nullptr; }

bool os_heap_low_memory() { return __atomic_load_n(&low_memory, __ATOMIC_ACQUIRE) != 0; }

void os_heaps_reset()
{
    os_heaps_destroy();
    held lock;
    heaps[0] = os_heap{};
    cushion_block_size = os_cushion_default / 8;
    __atomic_store_n(&low_memory, 0, __ATOMIC_RELEASE);
}

void* os_cushion_range(uint32_t which, uint32_t* size)
{
    if (which > 1)
        return nullptr;
    if (size)
        *size = ranges[which].size;
    return ranges[which].base;
}
