// Data contexts: a program's working data can exist once per data context.
// Threads attach to contexts by an identifying value and choose a current
// one; a program's block for the thread's current context is made on its
// first use. Context 0, the default, always exists and every thread may
// use it.
//
// One process-wide slot table holds the contexts; its lock (a registered
// critical section) guards the table and every thread's attach counts. The
// all-threads detach takes the run-time area key's lock first. The table
// is made on first use and lives until dc_term.
#pragma once
#include <stdint.h>
#include "kernel/slot_tables.h"
#include "kernel/thread_data.h"

// Answers of the operations.
enum : int {
    dc_done = 0,
    dc_default_context = 1,   // the default context cannot be destroyed
    dc_unknown = 2,           // no context has that value
    dc_no_room = 3,           // no memory or no slot
    dc_not_attached = 4,      // or a single-thread context held by another thread
    dc_exists = 5,            // create: the value exists; program block: the block existed
    dc_in_use = 6,            // current for a thread, or still attached
    dc_bad_option = 7,
    dc_no_thread_list = -1,
};

// One context of the table.
struct dc_context {
    uint32_t value;     // the caller's identifying value; 0 for the default context
    uint32_t threads;   // threads attached
    uint32_t flags;     // dc_single_thread
};
static_assert(sizeof(dc_context) == 12);

enum : uint32_t {
    dc_single_thread = 0x1,      // option and flag: one thread at a time
    dc_detach_keep = 0x1,        // detach: the last count going does not destroy the context
    dc_detach_all_threads = 0x2,
    dc_program_blocks_initial = 8,
};

int dc_create(uint32_t options, uint32_t value);
int dc_attach(rt_thread_area* area, uint32_t options, uint32_t value);
int dc_set(rt_thread_area* area, uint32_t value);
// The value of the thread's current context; -1 when its slot is beyond the table.
int dc_get(rt_thread_area* area, uint32_t* value);
int dc_detach(rt_thread_area* area, uint32_t flags, uint32_t value);
int dc_destroy(rt_thread_area* area, uint32_t flag, uint32_t value);
// The default context becomes the calling thread's current one.
void dc_thread_reset(rt_thread_area* area);

// A program's block for the thread's current context. `blocks` is the
// program's block array, all zeros until its first use; `out` null only
// grows the arrays. 0 with a new block of `length` bytes (zeroed, memory
// key `tag`), 5 with the existing one, 3 when memory fails.
int dc_program_block(rt_thread_area* area, rt_array* blocks, void** out, uint32_t tag, uint32_t length);
// Frees the program's blocks and the array, leaving it all zeros.
void dc_blocks_free(rt_array* blocks);

// The thread's attach counts go with its area (the run-time area's tidy).
void dc_thread_tidy(rt_thread_area* area);

// Made on first use; dc_init answers 0 when memory fails. dc_term frees
// the table when the default context is still counted.
int dc_init();
void dc_term();
// The slots the table spans (used or not), for walks over every context.
uint32_t dc_slot_count();

// What destroying a context needs from above: the programs that hold data
// for the slot drop it. Null until program cancellation fills it.
struct dc_hooks {
    void (*context_drop)(rt_thread_area* area, uint32_t slot);
};
extern dc_hooks dc_needs;
