// Procedure lists and callback lists.
//
// A procedure list keeps entries by a one-byte rank (0 runs first) under a
// monitor; a walk calls the entries of a rank range in order. Each thread's
// run-time area holds one for its thread exit procedures.
//
// A callback list holds the routines to run when a program is cancelled or
// deleted, or a load-table entry removed: ascending rank, equal ranks in
// the order added; running it takes every entry out before its routine is
// called, so a routine may remove other entries but never sees its own.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "kernel/thread_data.h"
#include "tarnrun/export.h"
#include "tarnrun/tarnrun.h"   // tarnrun_exit_procedure

struct rwlock;

// ---- procedure lists --------------------------------------------------------

typedef intptr_t (*rt_proc_routine)(void* value_pointer, uint32_t value);
typedef intptr_t (*rt_proc_walk_adapter)(rt_proc_routine routine, void* value_pointer, uint32_t value, uint32_t argument);

struct rt_proc_entry {
    rt_proc_entry* next;
    rt_proc_entry** back;
    rt_proc_routine routine;
    uint8_t rank;
    uint8_t reserved[3];
    uint32_t value;
    uint32_t scope;
};
static_assert(sizeof(rt_proc_entry) == 24);

struct rt_proc_list {
    rt_proc_entry* first;
    rwlock* monitor;                  // created on first use
};
static_assert(sizeof(rt_proc_list) == 8);

enum : uint32_t {
    rt_memory_key_proc_entry = 165,

    rt_proc_match_value = 0x4,        // add: a same routine counts only with the same value
    rt_proc_always_new = 0x10,        // add: no search for the same routine
    rt_proc_rerank = 0x20,            // add: a found entry moves to the rank given

    rt_proc_walk_remove = 0x100,      // walk: each entry that runs is removed and freed first
    rt_proc_walk_stop_at_zero = 0x200,
    rt_proc_walk_value = 0x400,       // only entries whose value is the one given
    rt_proc_walk_scope = 0x1000,      // only entries whose scope is the argument
    rt_proc_walk_scope_or_0 = 0x2000, // ... or 0
    rt_proc_walk_no_monitor = 0x4000,
};

// The rank of a caller's priority: 255 - p for 0..255, else 0.
inline uint8_t rt_proc_rank_of(int32_t priority)
{
    return priority >= 0 && priority <= 255 ? uint8_t(255 - priority) : 0;
}

extern "C" {
rt_proc_entry* rt_proc_add(rt_proc_list* list, uint32_t rank, rt_proc_routine routine, uint32_t value, uint32_t scope,
                           uint32_t flags);
// 0 when the entry was in the list and is freed, else 1.
int rt_proc_remove(rt_proc_list* list, rt_proc_entry* entry, uint32_t flags);
// The last routine result, -1 when none ran.
intptr_t rt_proc_walk(rt_proc_list* list, uint32_t flags, void* value_pointer, rt_proc_walk_adapter adapter,
                      uint32_t argument, uint32_t lowest_rank, uint32_t highest_rank);

void rt_thread_exit_procs_run(rt_thread_area* area, int code);   // ordinal only
void* rt_thread_exit_proc_add(rt_thread_area* area, int locked, int priority, tarnrun_exit_procedure routine);
}

// ---- callback lists -----------------------------------------------------------

struct rt_callback_entry;
// Called with (area, the subject being processed, reason, argument).
typedef int (*rt_callback_routine)(rt_thread_area* area, void* subject, uint32_t reason, void* argument);

struct rt_callback_entry {
    rt_callback_entry* next;
    uint32_t rank;
    rt_callback_routine routine;
    void* value;                      // the subject: a program header or a load-table entry
    void* argument;
    uint32_t flags;                   // rt_callback_*
    // optional data follow
};
static_assert(sizeof(rt_callback_entry) == 24);

struct rt_callback_list {
    rt_callback_entry* first;
    rwlock* monitor;                  // created on first use
};
static_assert(sizeof(rt_callback_list) == 8);

enum : uint32_t {
    rt_callback_in_use = 0x1,
    rt_callback_freed_by_runtime = 0x2,
    rt_callback_taken = 0x4,

    rt_memory_key_callback_entry = 414,

    // Reasons.
    rt_reason_cancel = 0x1,
    rt_reason_delete = 0x2,
    rt_reason_on_request = 0x4,
};

extern "C" {
rt_callback_entry* rt_callback_entry_add(void* value, rt_callback_list* list, uint32_t rank,
                                         rt_callback_routine routine, const void* data, uint32_t data_length);
void rt_callback_entry_insert(void* value, rt_callback_list* list, rt_callback_entry* entry, uint32_t rank,
                              rt_callback_routine routine, void* argument);
void rt_callback_entry_rerank(rt_callback_list* list, rt_callback_entry* entry, uint32_t rank);
// Takes the entry out (false when it was not in the list), runs it when
// asked, frees it when the run-time owns it.
bool rt_callback_entry_take(rt_thread_area* area, rt_callback_list* list, rt_callback_entry* entry, uint32_t reason,
                            int run);
void rt_callback_list_run(rt_thread_area* area, void* subject, rt_callback_list* list, uint32_t reason);
}

// Whether the entry is in the list; the caller holds the list's monitor.
bool rt_callback_list_holds(const rt_callback_list* list, const rt_callback_entry* entry);
// Takes and releases the list's monitor for writing (made on first use).
void rt_callback_list_lock(rt_callback_list* list);
void rt_callback_list_unlock(rt_callback_list* list);
// Destroys the list's monitor (flags of rt_monitor_destroy).
void rt_callback_list_monitor_destroy(rt_callback_list* list, uint32_t flags);
