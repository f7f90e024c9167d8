// The process callback lists: five process-wide lists of routines that the
// owner of a process event runs, each routine called with the thread area
// and the event's argument, in ascending priority (equal priorities in the
// order they were added).
//
// List 0 is the notification of run-unit support, 2 run-unit start, 3
// run-unit end, 4 process end; list 1 is not used. A run calls a snapshot
// of its list taken under the shared lock and holds no lock while the
// routines run, so a routine may add to the lists (an addition takes
// effect at the next run).
#pragma once
#include <stdint.h>
#include "kernel/thread_data.h"
#include "kernel/tunables.h"
#include "tarnrun/export.h"

enum : uint32_t {
    rt_proc_list_notification = 0,
    rt_proc_list_unused = 1,
    rt_proc_list_run_unit_start = 2,
    rt_proc_list_run_unit_end = 3,
    rt_proc_list_process_end = 4,
    rt_proc_lists = 5,
    rt_memory_key_proc_list = 200,
    rt_thread_flags_proc_mark = 0x40000000,  // cleared before a run; a routine may set it ...
    rt_thread_flags_proc_marked = 0x20000000,   // ... and the run then sets this one
};

typedef void (*rt_proc_routine)(rt_thread_area* area, void* argument);

struct run_unit_record;

// The argument of the run-unit start and end lists: the run unit's record
// (null for none) and the event's flags.
struct rt_run_unit_event {
    run_unit_record* record;
    uint32_t flags;
};
static_assert(sizeof(rt_run_unit_event) == 8);

enum : uint32_t {
    rt_run_unit_event_internal = 0x1,         // the run-time's own event: the handlers leave it alone
    rt_run_unit_event_exit_procs_due = 0x2,   // the end's exit procedures have not run yet ...
    rt_run_unit_event_exit_procs_done = 0x4,  // ... and now they have
};

struct rt_proc_node {
    rt_proc_node* next;
    int32_t priority;
    rt_proc_routine routine;
    uint32_t identifier;   // shown in traces only
};
static_assert(sizeof(rt_proc_node) == 16);

extern "C" {
// Raises 105 when memory fails; an index above 4 adds nothing (null).
void* rt_proc_list_add(rt_proc_routine routine, uint32_t list, int32_t priority, uint32_t identifier);
// A null area is allowed (the process end); an index above 4 does nothing.
void rt_proc_list_run(rt_thread_area* area, uint32_t list, void* argument);
// Stores 7 and answers the container tunables.
const rt_tunable* rt_proc_list_schemas(uint32_t* count);
// The event with one word: 1 when flag is 0, else 0.
void rt_proc_trace_flag(uint32_t event, uint32_t flag);
}

// Container tunable 0-6, or null.
const rt_tunable* rt_proc_list_schema(uint32_t index);

// Start-up: the lists' lock. Tidy: the process end (list 4 with a null
// area, then every node freed), then the lock goes.
void rt_proc_lists_start();
void rt_proc_lists_process_end();
void rt_proc_lists_stop();
