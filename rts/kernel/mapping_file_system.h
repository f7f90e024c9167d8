// The mapping file system (priority 16): it claims directory parts that
// begin with "$". The text after the "$" up to the first "\" or "/" names
// an environment variable holding a ';'-separated list of directories; the
// rest of the directory part is joined to each of them. One mount handle
// stands for the whole list and steps from one directory to the next, so
// "$COBPATH" and "$COBDIR" reach every directory those variables name.
//
// Lock order: the chain's read lock, then the mapping lock, then the
// environment's lock. The environment-change procedure runs under the
// environment's lock and so never takes the mapping lock: it records the
// change under a leaf lock of its own, and claim and release apply the
// recorded changes under the mapping lock before they use the cache.
#pragma once
#include <stdint.h>
#include "os/file_system.h"

extern const fs_record rt_mapfs_record;

enum : uint32_t {
    rt_mapfs_priority = 16,
    rt_mapfs_flags = 0x3C,
    rt_mapfs_depth_limit = 8,    // nesting of claims and of handles inside handles on one thread
    mem_key_mapfs_state = 144,
    mem_key_mapfs_state_copy = 145,
    mem_key_mapfs_record = 146,
    mem_key_mapfs_seen = 416,
};

// The events of the environment-change procedure.
enum : int32_t {
    rt_mapfs_env_rescan = 2,    // the environment was read again: every variable may have changed
    rt_mapfs_env_changed = 3,   // a program set the named variable
};

// The bits of the search-list walk's state word that this file system reads.
enum : uint32_t {
    rt_mapfs_list_exhausted = 0x1,
    rt_mapfs_list_did_not_fit = 0x4,
};

// What this file system takes from the layer above the kernel, which fills
// the words from its constructor; while they are null nothing is claimed.
struct rt_mapfs_hooks {
    // The next entry of a ';'-separated list into the target, and the state word.
    void (*list_next)(const char** cursor, char* target, int size, uint32_t* state);
    // Directory, one separator where needed, and the name without its leading separators.
    char* (*join)(char* target, const char* directory, const char* name);
    // An allocated copy of the variable's value; null when it is not set or
    // memory runs out (never raises).
    char* (*value_copy)(const char* name);
    void (*value_release)(void* copy);
    // Registers and removes the environment-change procedure, which calls
    // rt_mapfs_env_change.
    void* (*watch)();
    int (*unwatch)(void* handle);
};
extern rt_mapfs_hooks rt_mapfs_needs;

// The environment-change procedure: records that a variable (event 3) or
// every variable (event 2) changed; other events change nothing. Takes
// only a leaf lock. Answers 1.
int rt_mapfs_env_change(int32_t event, const char* name, uint32_t length);

// Start-up: the cache, the locks, the record's registration and the
// environment-change procedure. Tidy: all of them removed again; harmless
// when start-up never ran.
void rt_mapfs_start();
void rt_mapfs_tidy();

// Test aids: the element texts of a claimed handle's record (the count,
// at most `capacity` stored), that record, the records in the cache, and
// the records that exist.
uint32_t rt_mapfs_texts(const fs_mount* handle, const char** texts, uint32_t capacity);
const void* rt_mapfs_record_of(const fs_mount* handle);
uint32_t rt_mapfs_cached_count();
uint32_t rt_mapfs_live_records();
