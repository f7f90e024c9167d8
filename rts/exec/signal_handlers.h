// The signal-handler chain: one ranked procedure list per signal number
// (1-22), the dispatcher that the signal layer routes signals to, the
// default action when no handler takes a signal, and the signal-deferred
// regions.
//
// A handler is called with (signal, value). A handler answering 0 ends the
// walk: no handler behind it is called.
#pragma once
#include <stdint.h>
#include "exec/error_procs.h"   // rt_rank_of_priority
#include "exec/ranked_lists.h"
#include "kernel/registered_locks.h"
#include "kernel/thread_data.h"
#include "tarnrun/tarnrun.h"   // cobpostsighandler, cobaddsighandler, cobremovesighandler

enum : int {
    rt_signal_lists = 23,   // lists 1-22 are used; 0 stays empty
};

// What the outermost deferred region's begin took (the area's
// signal_defer_taken); its end releases exactly these.
enum : uint32_t {
    rt_defer_took_load_table = 0x01,
    rt_defer_took_modules = 0x02,
    rt_defer_took_fh_position = 0x04,
    rt_defer_took_console = 0x08,
    rt_defer_took_error_lock = 0x10,
};

enum : uint32_t {
    rt_thread_flags_signal_error = 0x80000000,   // a signal is raised as run-time error 249
    rt_signal_run_unit_end_priority = 350,
};

// The list of a signal, null before its first handler (and for numbers
// outside 1-22).
rt_plist* rt_signal_list(int signal);

extern "C" {
// 1 when the signal's list holds a handler (exported by ordinal).
TARNRUN_EXPORT int rt_signal_has_handlers(int signal);
}
// The routine signals are routed to: 1 when at least one handler was called.
int rt_signal_dispatch(int signal, int value);
// The action when no handler took the signal: 0 when the thread defers
// signals (the signal is kept pending); otherwise the run unit ends.
int rt_signal_default(int signal);
// After a non-local exit out of a dispatch: the signal's list is let go
// when the calling thread still holds it.
void rt_signal_chain_reset(int signal);

// Signal-deferred regions. They nest; only the outermost begin takes the
// locks (with `lock`: the load table for writing, the module lock, the
// file handler's position lock and the thread's console lock; with or
// without it the error lock), and only when no termination is in
// progress. A signal that arrives meanwhile acts at the outermost end.
void rt_signal_defer_begin(rt_thread_area* area, int lock);
void rt_signal_defer_end(rt_thread_area* area, int lock);

// The lock of the file handler's position calls, which change a shared
// file control block for the time of the call.
// Before it is made (and after the end) enter takes nothing and answers
// false; leave then does nothing.
bool fh_position_lock_enter();
void fh_position_lock_leave();
void fh_position_lock_make();
void fh_position_lock_delete();
extern rt_lock fh_position_lock;   // registered, so a forced stop's reset renews it

// Start-up and tidy steps: the console-event routing and the position
// lock; the run-unit end procedure; every list emptied at the end.
void rt_signal_handlers_start();
void rt_signal_run_unit_hook_start();
void rt_signal_handlers_end();

// The end of the run unit by a signal: run-time error 249 when the thread
// asks for it, the termination procedures (with the error lock kept when
// `lock` is set), then the stop with exit code 16. Nothing that the
// signal's handling took on this thread stays held.
[[noreturn]] void rt_signal_end_run_unit(rt_thread_area* area, int signal, int lock);

// Releases the error-lock holds of the calling thread's dispatches, before
// the run unit ends (a stop may resume at a stop point).
void rt_signal_dispatch_holds_release(rt_thread_area* area);
