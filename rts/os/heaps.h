// The operating-system heaps beneath the memory manager, and the memory
// cushion that lets the run-time live through running out of memory long
// enough to report it.
//
// Heaps are accounting records over the C heap: heap 0 stands for the
// process heap, heaps 1-3 are made on first use. Each keeps a cushion
// block (allocated and never used) that is given back once memory runs
// out; two reserved address ranges are given back after it.
#pragma once
#include "tarnrun/export.h"
#include <stddef.h>
#include <stdint.h>

// What the heaps take from the system; tests put fakes in its place.
struct os_heap_services {
    void* (*alloc)(size_t bytes);
    void (*free)(void* block);
    void* (*realloc)(void* block, size_t bytes);
    void (*trim)();                         // compacts: gives free memory back
    uint64_t (*free_address_space)();       // bytes of address space no mapping uses
    void* (*reserve)(size_t bytes);         // no-access address space, null on failure
    void (*release)(void* range, size_t bytes);
};
extern os_heap_services os_heap_system;

struct os_heap {
    uint32_t created;        // 1 once made (heap 0: once recorded)
    uint32_t flags;          // allocation flags (none are used here)
    uint32_t free_count;     // frees since the last compaction
    void* cushion;           // kept unused until memory runs out
    uint32_t cushion_size;
    uint32_t failed;         // an allocation failed after the low-memory flag was set
    uint32_t failed_size;    // the smallest such request
};
static_assert(sizeof(os_heap) == 28);

enum : uint32_t {
    os_heap_count = 4,
    os_heap_compact_every = 5000,            // frees between compactions of a heap
    os_cushion_default = 2u * 1024 * 1024,   // two 512 KB ranges, 256 KB blocks
};

// The heap that serves a memory key (1, 2 or 3).
uint32_t os_heap_index(uint32_t key);

void* os_heap_alloc(uint32_t bytes, uint32_t key);
void os_heap_free(void* block, uint32_t key);
void* os_heap_realloc(void* block, uint32_t bytes, uint32_t key);
void os_heaps_compact();
// Destroys heaps 1-3, frees heap 0's cushion block, releases both ranges.
void os_heaps_destroy();
int os_heaps_validate();   // 1 when every heap is sound

// The first cushion: heap 0 recorded, two 512 KB ranges, a 256 KB block.
void os_cushion_init();

extern "C" {
// The heap record for the key (made when needed), or null.
TARNRUN_EXPORT void* kQ_get_heapid(uint32_t key);
// Percentage 0, or one above 100, answers the value unchanged. Otherwise
// the cushion becomes that percentage of the free address space; one of
// 2 MiB or less changes nothing (the value is answered). Answers the bytes
// the set-up actually holds: both reserved ranges and the cushion blocks of
// the heaps made so far.
TARNRUN_EXPORT uint64_t kQt_os_mm_set_cushion(uint32_t value_low, uint32_t value_high, uint32_t percentage);
}

// Test aids: the heap records, the process-wide low-memory flag, and a
// reset to the state at process start (heaps destroyed, flag clear).
const os_heap* os_heap_record(uint32_t index);
bool os_heap_low_memory();
void os_heaps_reset();
// The reserved ranges: base (null when released) and size.
void* os_cushion_range(uint32_t which, uint32_t* size);
