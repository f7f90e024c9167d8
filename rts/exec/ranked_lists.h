// Ranked procedure lists: routines called at an event in the order of a
// one-byte rank (0 first; among equal ranks the newest first), each with a
// scope key (0 process-wide, else one run unit's key) and an argument word.
// Any thread may add and remove entries at any time, also from inside a
// routine that a walk of the same list is calling. A list is held by one
// thread at a time through its owner word; a list whose holder has ended
// is taken over.
#pragma once
#include <stddef.h>
#include <stdint.h>

typedef int (*rt_plist_routine)(void* argument, uint32_t value);
typedef int (*rt_plist_adapter)(rt_plist_routine routine, void* argument, uint32_t value);

struct rt_plist;

struct rt_plist_entry {
    rt_plist_entry* next;
    rt_plist_entry* previous;
    rt_plist* list;
    rt_plist_routine routine;
    uint16_t flags;
    uint8_t rank;
    uint8_t reserved;
    uint32_t scope;
    uint32_t value;
    uint32_t serial;   // the entry's handle: never that of an earlier entry
};
static_assert(sizeof(rt_plist_entry) == 32);
static_assert(offsetof(rt_plist_entry, flags) == 16);
static_assert(offsetof(rt_plist_entry, scope) == 20);

// Allocated on the first addition; all zero at creation.
struct rt_plist {
    rt_plist_entry* first;
    rt_plist_entry* current;   // the entry whose routine a walk is calling
    uint32_t owner;            // identity of the holding thread, 0 when free
};
static_assert(sizeof(rt_plist) == 12);

enum : uint16_t {
    rt_plist_removal_pending = 0x1,
    rt_plist_duplicate = 0x2,
};

enum : uint32_t {
    rt_plist_allow_duplicates = 0x1,   // insert flags
    rt_plist_replace_rank = 0x2,

    rt_plist_no_call = 0x10,           // walk flags
    rt_plist_take_out = 0x20,
    rt_plist_stop_at_zero = 0x40,
    rt_plist_scope_only = 0x80,
    rt_plist_scope_or_process = 0x100,
    rt_plist_routine_only = 0x4000000,
    rt_plist_value_only = 0x8000000,
};

enum : uint32_t {
    rt_memory_key_plist_entry = 437,
    rt_memory_key_plist_head = 438,
};

// The entry added, an existing entry of the routine, or null. `handle`
// (may be null) receives the answered entry's serial, read while the list
// is held, or 0.
rt_plist_entry* rt_plist_add(rt_plist** where, uint32_t flags, uint8_t rank, uint32_t scope,
                             rt_plist_routine routine, uint32_t value, uint32_t* handle = nullptr);
// The first entry of the routine without removal pending (rank written), or null.
rt_plist_entry* rt_plist_find(rt_plist* list, rt_plist_routine routine, uint8_t* rank);
// Exactly one of entry and routine. With a list, the entry is looked for in
// it by address (a stale or foreign entry gives null and is never read);
// a null list is taken from the entry, for internal callers whose entry is
// known to be live. The removed (or only marked) entry, or null.
rt_plist_entry* rt_plist_remove(rt_plist* list, rt_plist_entry* entry, rt_plist_routine routine, int keep);
int rt_plist_remove_entry(rt_plist* list, rt_plist_entry* entry);
// Removes the entry whose serial is `handle`, found among the list's
// entries (one already marked for removal is not found): 1 when it was
// removed or marked, 0 for a stale or unknown handle, which removes
// nothing.
int rt_plist_remove_handle(rt_plist* list, uint32_t handle);
int rt_plist_remove_routines(rt_plist* list, int count, const rt_plist_routine* routines);
int rt_plist_walk(rt_plist* list, uint32_t flags, uint32_t scope, rt_plist_routine routine, uint32_t value,
                  uint8_t lowest, uint8_t highest, rt_plist_adapter adapter, void* argument);
int rt_plist_walk_range(rt_plist* list, uint32_t flags, uint32_t scope, uint8_t lowest, uint8_t highest,
                        rt_plist_adapter adapter, void* argument);
int rt_plist_drop_scope(rt_plist* list, uint32_t scope);
int rt_plist_drop_entries(rt_plist* list, uint32_t scope, rt_plist_routine routine, uint32_t value);
int rt_plist_destroy(rt_plist** where);
// After a walk left by a non-local jump.
void rt_plist_recover(rt_plist* list);
// Scope kinds: 0 process-wide, 1 the caller's run unit, 2 as 1 unless the
// current program asks for process-wide procedures, 3 at event time.
uint32_t rt_plist_scope_key(int kind);
