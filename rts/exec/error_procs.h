// The error-procedure registry: a ranked procedure list whose last entry,
// at rank 128, is the built-in display. An error procedure gets the
// message buffer; answering 0 stops the run of procedures.
#pragma once
#include <stdint.h>
#include "exec/ranked_lists.h"
#include "kernel/thread_data.h"
#include "tarnrun/tarnrun.h"   // cobadderrorproc, cobposterrorproc

extern rt_plist* rt_error_procs;

enum : uint32_t {
    rt_proc_cobol = 0x1,   // entry value: a COBOL procedure, entered without the value word
    rt_error_display_rank = 128,
    rt_error_proc_rank = 127,
    rt_error_ru_proc_rank = 128,   // a deferring run unit's own procedure
};

// Calls one procedure of the error or exit list as its entry value says.
int rt_proc_adapter(rt_plist_routine routine, void* argument, uint32_t value);

typedef tarnrun_error_procedure rt_error_procedure;

extern "C" {
void* rt_error_proc_add_dup(int priority, rt_error_procedure procedure);
void rt_error_procs_remove(const rt_plist_routine* procedures, int count);
}

// The start-up and tidy steps of the error module.
void rt_error_module_init();
void rt_error_module_term();
// Start-up: the run-unit support notification (process callback list 0)
// gets the routines that add the run-unit start and end handlers of the
// error and exit procedures, once however often it runs.
void rt_error_ru_hooks_install();
// Run-unit start (list 2, priority 0): a run unit that defers its errors
// gets the error processor and its own error procedure.
void rt_error_ru_start(rt_thread_area* area, void* event);
// A deferring run unit's error procedure: marks the thread, keeps the error
// number as the hook code and the message in the run unit's status block;
// answers -1 (the next procedure runs).
int rt_error_ru_proc(void* message, uint32_t value);
// Run-unit end (list 3, priority 350): the run unit's error procedures go,
// or only its own procedure when the record keeps its procedures.
void rt_error_ru_end(rt_thread_area* area, void* event);
void rt_error_procs_run(char* message);
// Rank 255 - priority, 0 for a priority outside 0-255.
uint8_t rt_rank_of_priority(int priority);
