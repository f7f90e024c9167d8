// Programs still loaded are told at the end of the run that they are
// cancelled, optionally in an order that a component registers.
#pragma once
#include <stdint.h>
#include "tarnrun/export.h"

typedef int (*rt_cancel_comparison)(const void* a, const void* b);

extern "C" {
// A second registration is an internal consistency failure.
TARNRUN_EXPORT void kQt_rt_register_cancel_sort_comparison(rt_cancel_comparison comparison);
}

rt_cancel_comparison rt_cancel_sort_comparison();

// Walks the save-area chains and tells each program the message, sorting
// first with the comparison when one is given. Filled by the save areas;
// null until then.
extern void (*rt_end_cancel)(uint32_t message, rt_cancel_comparison comparison);

// Tidy-list steps: with the registered comparison then message 32; messages 33 and 1.
void rt_cancel_programs_sorted();
void rt_cancel_programs_notify();
