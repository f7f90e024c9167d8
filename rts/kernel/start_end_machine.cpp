// The start/end machine. The state word is read plainly and changed only by
// compare-and-swap; threads that must wait look again every 10 ms.
#include "kernel/start_end_machine.h"
#include "kernel/run_time_errors.h"
#include "kernel/thread_data.h"
#include "kernel/trace.h"
#include "platform/sleep.h"

namespace {

constexpr uint32_t wait_step_ms = 10;

uint32_t state_of(const rts_machine* m) { return __atomic_load_n(&m->state, __ATOMIC_ACQUIRE); }

bool swap(rts_machine* m, uint32_t from, uint32_t to)
{
    return __atomic_compare_exchange_n(&m->state, &from, to, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

void trace(uint32_t event)
{
    if (event && rt_trace_on(rt_trace_process, 1))
        rt_trace_event(event, 1, 0);
}

[[noreturn]] void raise(int error) { kQt_execerr(error); }

// The cursor moves before each call, so a routine that ends the machine
// (or is interrupted by a stop that resumes the walk) is not run again.
void walk(const rt_list_entry* list, uint32_t* cursor)
{
    if (!list)
        return;
    for (;;) {
        uint32_t at = __atomic_load_n(cursor, __ATOMIC_ACQUIRE);
        rt_list_entry routine = list[at];
        if (!routine)
            return;
        __atomic_store_n(cursor, at + 1, __ATOMIC_RELEASE);
        routine(0);
    }
}

// The start walk stops as soon as an end takes the machine over.
void walk_start(rts_machine* m)
{
    if (!m->start_routines)
        return;
    while (state_of(m) == rts_starting) {
        rt_list_entry routine = m->start_routines[m->start_cursor];
        if (!routine)
            return;
        m->start_cursor++;
        routine(0);
    }
}

} // namespace

void rts_machine_start(rts_machine* m)
{
    for (;;) {
        uint32_t me;
        switch (state_of(m)) {
        case rts_not_started:
            if (!swap(m, rts_not_started, rts_starting))
                continue;
            __atomic_store_n(&m->starter, rt_thread_id_current(), __ATOMIC_RELEASE);
            trace(m->events.start_begins);
            walk_start(m);
            if (state_of(m) != rts_starting)
                return;   // ended meanwhile, by a routine of this thread
            trace(m->events.start_ends);
            __atomic_store_n(&m->starter, 0, __ATOMIC_RELEASE);
            if (!swap(m, rts_starting, rts_started))
                raise(rts_error_state_refuses);
            return;
        case rts_starting:
            if (__atomic_load_n(&m->starter, __ATOMIC_ACQUIRE) == rt_thread_id_current())
                return;   // re-entered by a start routine
            plat_sleep_ms(wait_step_ms);
            continue;
        case rts_started:
            return;
        case rts_ending:
            me = rt_thread_id_current();
            if (__atomic_load_n(&m->owner, __ATOMIC_ACQUIRE) == me)
                return;
            rts_machine_wait(m, rts_ended);
            raise(rts_error_run_time_stopped);
        case rts_ended:
            raise(rts_error_run_time_stopped);
        default:
            raise(rts_error_state_refuses);
        }
    }
}

int rts_machine_end(rts_machine* m)
{
    uint32_t me = rt_thread_id_current();
    for (;;) {
        uint32_t s = state_of(m);
        if (s > rts_ended)
            raise(rts_error_stopped_from_wrong_thread);
        if (s == rts_not_started || s == rts_ended)
            return 0;
        if (s == rts_starting || s == rts_started) {
            if (!swap(m, s, rts_ending))
                continue;   // look again: a start finished, or another thread began the end
            __atomic_store_n(&m->owner, me, __ATOMIC_RELEASE);
            trace(m->events.end_begins);
        }
        break;
    }
    if (__atomic_load_n(&m->owner, __ATOMIC_ACQUIRE) != me)
        raise(rts_error_stopped_from_wrong_thread);
    walk(m->end_routines, &m->end_cursor);
    if (state_of(m) == rts_ended)
        return 1;   // a nested end on this thread finished the walk
    if (m->ended)
        m->ended();
    trace(m->events.end_ends);
    if (!swap(m, rts_ending, rts_ended) && state_of(m) != rts_ended)
        raise(rts_error_stopped_from_wrong_thread);
    return 1;
}

void rts_machine_wait(rts_machine* m, uint32_t value)
{
    while (state_of(m) != value)
        plat_sleep_ms(wait_step_ms);
}

void rts_machine_rewind(rts_machine* m)
{
    __atomic_store_n(&m->start_cursor, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&m->end_cursor, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&m->starter, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&m->owner, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&m->state, rts_not_started, __ATOMIC_RELEASE);
}
