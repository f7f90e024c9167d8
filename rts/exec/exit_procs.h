// Exit procedures: routines run once when the run unit or the process
// ends, by STOP RUN, cobexit or after an error, in rank order. Each entry
// is taken out of the list before its call, so no procedure runs twice; a
// STOP RUN inside a procedure ends only that procedure.
#pragma once
#include <stdint.h>
#include "exec/ranked_lists.h"
#include "kernel/thread_data.h"
#include "tarnrun/tarnrun.h"   // cobaddexitproc, cobpostexitproc, cobremoveexitproc

extern rt_plist* rt_exit_procs;

typedef tarnrun_exit_procedure rt_exit_procedure;

extern "C" {
void rt_exit_procs_remove(const rt_plist_routine* procedures, int count);
}

// An install of CBL_EXIT_PROC: 0 done, 1 nothing installed.
int rt_exit_proc_install(rt_plist_routine procedure, uint8_t rank, int scope_kind, uint32_t value);
void rt_exit_procs_run_high(rt_thread_area* area);   // ranks 0-127
void rt_exit_procs_run_low(rt_thread_area* area);    // ranks 128-255
// One procedure's call, guarded so that a stop inside it comes back here.
int rt_exit_proc_call(rt_plist_routine routine, void* argument, uint32_t value);
// Start-up: adds to the run-unit support notification (process callback
// list 0, id 26) the routine that puts the run-unit end handlers on list 3:
// at priority 100 the run unit's exit procedures of ranks 0-127 run, at 200
// those of ranks 128-255, at 350 the rest of its scope go. A run unit whose
// record keeps its procedures skips all three.
void rt_exit_procs_ru_notification_add();
