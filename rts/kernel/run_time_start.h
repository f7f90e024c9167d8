// Start-up of the run-time in stages, and the tidy of one thread.
#pragma once
#include <stdint.h>
#include "kernel/thread_data.h"
#include "tarnrun/tarnrun.h"   // cobinit, cobthreadtidy, cobthreadclearstack

extern "C" {
// 1 when it ran a stage. Flags: rt_stage_init_list, rt_stage_switches.
int rt_first_entry_init(int flags);
// cobthreadtidy's work for the given area, without tracing and keeping the
// thread record.
void rt_thread_tidy_keep_record(rt_thread_area* area);
}

// The once-per-process start-up and the initialisation and tidy lists are
// run by sequencers above the kernel, which fill these words.
struct rt_sequencer_ops {
    int (*process_start)();        // the early-initialisation list, once per process
    int (*process_end)();          // the early-tidy list; 1 when this call ended the process
    int (*init_list_run)();
    int (*tidy_list_run)();        // 1 when this call walked the list to its end
    void (*init_list_rewind)();    // after a completed tidy, so that the next start runs the list again
};
extern rt_sequencer_ops rt_sequencers;

// Work of components not in the kernel; null until they fill it.
struct rt_start_hooks {
    void (*switch_stage)();                                    // apply switches, tell their observers
    void (*save_area_unwind_all)(rt_thread_area* area);        // the thread's whole save-area chain
    void (*thread_exit_procedures)(rt_thread_area* area, int argument);
};
extern rt_start_hooks rt_start_needs;

// The library entry's work (os_hooks).
void rt_set_host_entry();
void rt_clear_current_frame();
