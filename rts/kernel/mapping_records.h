// What the mapping file system's sources share: the expansion records (one
// expanded directory list each), the cache of bare references, the
// recorded environment changes, the per-thread seen list, and the mapping
// lock that guards the records, their use counts and the cache.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "kernel/thread_data.h"
#include "os/file_system.h"

// One directory of a list: the file system that claimed its text (both
// words 0 when none did, or when that file system's handles are not kept).
struct mapfs_element {
    fs_mount handle;
    const char* text;            // null ends the array
};
static_assert(sizeof(mapfs_element) == 12);

// One allocation: this header, the elements, the name, the texts.
struct mapfs_record {
    mapfs_record* next;          // in the cache
    mapfs_record* previous;
    const char* name;            // folded to upper case, not terminated
    uint32_t name_length;
    mapfs_element* elements;
    uint32_t use_count;          // the mount handles that refer to the record
    uint32_t flags;              // mapfs_record_cached
};
static_assert(sizeof(mapfs_record) == 28);

enum : uint32_t { mapfs_record_cached = 0x1 };

// The private word of a mapping mount handle.
struct mapfs_state {
    mapfs_record* record;
    mapfs_element* current;
    fs_mount current_handle;     // the file system that serves the current element, or 0
    uint32_t flags;              // mapfs_state_owned
};
static_assert(sizeof(mapfs_state) == 20);

enum : uint32_t { mapfs_state_owned = 0x1 };   // current_handle was claimed for this instance

// A (name, tail) pair built during the thread's outermost claim; the name
// (folded to upper case) and the tail follow the header, each terminated.
// Only a pair that is still being built makes a reference to it a loop: a
// second reference to a pair already built (a list that names one
// variable twice) is served as usual.
struct mapfs_seen {
    mapfs_seen* next;
    uint32_t flags;              // mapfs_seen_loop_met
    uint32_t name_length;
    uint32_t tail_length;
};
static_assert(sizeof(mapfs_seen) == 16);

enum : uint32_t {
    mapfs_seen_loop_met = 0x1,   // a reference came back to the pair while it was being built
    mapfs_seen_building = 0x2,   // the pair's elements are being taken now
};

enum : uint32_t {
    mapfs_name_limit = 259,      // the longest variable name, tail or directory text
    mapfs_seen_limit = 128,      // pairs one outermost claim may build: a list that grows itself ends
};

// The mapping lock (recursive: nested claims take it again).
void mapfs_lock();
void mapfs_unlock();

// Under the mapping lock: drops the cached records of the variables that
// changed since the last call.
void mapfs_apply_changes();

// Under the mapping lock. The cached record of the name (any case), or null.
mapfs_record* mapfs_cache_find(const char* name, uint32_t length);
void mapfs_cache_push(mapfs_record* record);
// Builds the record of (name, tail) for the thread; null when the variable
// is unset or empty, or memory runs out.
mapfs_record* mapfs_build(rt_thread_area* area, const char* name, uint32_t name_length, const char* tail,
                          uint32_t tail_length);
// Frees a record that no handle uses, releasing the handles its elements keep.
void mapfs_record_free(mapfs_record* record);
// One handle fewer; the record goes once no handle uses it and it is not cached.
void mapfs_record_unuse(mapfs_record* record);

// The thread's seen list.
bool mapfs_seen_looped(rt_thread_area* area, const char* name, uint32_t name_length, const char* tail,
                       uint32_t tail_length);
void mapfs_seen_free_all(rt_thread_area* area);

// Start-up and tidy of the records' side: the locks, the recorded changes
// and the cache (cached records that a handle still uses leave the cache
// and go with their last release).
void mapfs_records_start();
void mapfs_records_tidy();
