// The start/end machine: a state word changed only by compare-and-swap
// that runs a list of start routines once and a list of end routines once,
// whichever threads get there. The once-per-process start-up and the
// initialisation and tidy lists are instances of it.
//
// States: 0 not started, 1 starting, 2 started, 3 ending, 4 ended.
#pragma once
#include <stdint.h>

typedef void (*rt_list_entry)(int argument);

// Trace events of an instance; 0 for none.
struct rts_machine_events {
    uint32_t start_begins;
    uint32_t start_ends;
    uint32_t end_begins;
    uint32_t end_ends;
};

struct rts_machine {
    uint32_t state;
    uint32_t starter;                     // identity of the thread starting, while state is 1
    uint32_t owner;                       // identity of the thread ending, from state 3
    const rt_list_entry* start_routines;  // null-ended
    const rt_list_entry* end_routines;    // null-ended
    uint32_t start_cursor;                // advanced before each routine runs
    uint32_t end_cursor;
    rts_machine_events events;
    void (*ended)();                      // after the end routines, before the state becomes 4
};

enum : uint32_t {
    rts_not_started = 0,
    rts_starting = 1,
    rts_started = 2,
    rts_ending = 3,
    rts_ended = 4,
};

// Runs the start routines once (each with 0). Returns at once when started,
// or when the caller is the thread starting or ending it; after the end
// (or while another thread ends it, once that end is over) raises 90.
void rts_machine_start(rts_machine* m);
// 1 when this call ran the end to its completion (including one that a
// nested end on the same thread finished); 0 when there was nothing to
// end (never started, or ended already). Raises 93 for a thread that is
// not ending it and for a corrupt state.
int rts_machine_end(rts_machine* m);
// Waits in steps of 10 ms until the state is `value`.
void rts_machine_wait(rts_machine* m, uint32_t value);
// Back to not started with both cursors at the start.
void rts_machine_rewind(rts_machine* m);
