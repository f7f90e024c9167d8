// The error-procedure registry: a ranked procedure list whose last entry,
// at rank 128, is the built-in display. An error procedure gets the
// message buffer; answering 0 stops the run of procedures.
#pragma once
#include <stdint.h>
#include "exec/ranked_lists.h"
#include "tarnrun/tarnrun.h"   // cobadderrorproc, cobposterrorproc

extern rt_plist* rt_error_procs;

enum : uint32_t {
    rt_proc_cobol = 0x1,   // entry value: a COBOL procedure, entered without the value word
    rt_error_display_rank = 128,
    rt_error_proc_rank = 127,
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
void rt_error_ru_hooks_install();
void rt_error_procs_run(char* message);
// Rank 255 - priority, 0 for a priority outside 0-255.
uint8_t rt_rank_of_priority(int priority);
