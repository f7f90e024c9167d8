// The run-unit stop: every way of ending the COBOL run unit comes here
// with a reason. It jumps to the innermost active stop point of the
// thread, or ends the process's own run unit: the thread's exit
// procedures, a wait until no other thread is busy in the run-time, then
// the tidy list.
#pragma once
#include <stdint.h>
#include "kernel/thread_data.h"
#include "tarnrun/tarnrun.h"   // cobexit, cobtidy

enum : int {
    rt_stop_unload = 1,
    rt_stop_unload_other = 2,
    rt_stop_cobexit = 3,
    rt_stop_cobtidy = 4,
    rt_stop_abort = 5,
    rt_stop_signal = 6,
    rt_stop_reason_7 = 7,
    rt_stop_signal_other = 8,
    rt_stop_program = 9,
    rt_stop_reason_10 = 10,
};

enum : uint32_t {
    rt_terminated_normally = 0x4,
    rt_terminated_by_signal = 0x10,
    rt_terminated_by_unload = 0x40,
};

extern "C" {
// 1 when this call tidied the run-time, else 0; never returns when it jumps
// to a stop point. A given exit code is the run unit's; on return it holds
// the stored exit code.
int rt_run_stop(uint32_t* exit_code, int reason);
// The stop, then the end of the process with the exit code.
void rt_run_unit_stop(uint32_t exit_code, int reason);
void rt_run_unit_abort(uint32_t exit_code);
}

// The termination flags a reason sets (0 for none or an unknown reason).
uint32_t rt_stop_reason_flags(int reason);

// Work of components not in the kernel; null until they fill it.
struct rt_stop_hooks {
    void (*memory_run_unit_end)();
    void (*save_area_unwind)(rt_thread_area* area, uint32_t mark);
    // CBL_EXIT_PROC procedures: code 127 runs ranks 0-127, 255 all ranks.
    void (*exit_proc_run)(rt_thread_area* area, int argument, int code);
};
extern rt_stop_hooks rt_stop_needs;

// How the process ends after a stop: the normal process exit, which runs
// the exit handlers. Tests may point it elsewhere.
extern void (*rt_process_exit)(int exit_code);

// The closing sequence of library detach: other threads' run-time state,
// the run-unit stop for unloading and the process-level shut-down.
void rt_library_closing(int flags);

// Under the run-time monitor's write hold, waits until no thread but the
// caller is inside a busy section. False, holding nothing, when another
// thread is marked as stopping the run-time meanwhile (its stop goes
// first); otherwise true with the hold in `use`, which rt_busy_wait_end
// releases (nothing is held without monitors).
struct rt_monitors_use;
bool rt_busy_wait_for_others(rt_thread_area* caller, rt_monitors_use* use);
void rt_busy_wait_end(rt_monitors_use* use);
