// The component sequencer: runs every component's start-up step of the
// initialisation list once, and every tidy step of the tidy list once.
// A completed tidy may rewind it, so that a later start runs the list again.
#pragma once
#include "kernel/start_end_machine.h"
#include "trace_event_numbers.h"

extern rts_machine rt_component_sequencer;

void rt_init_list_run();
// 1 when this call walked the tidy list to its end.
int rt_tidy_list_run();
void rt_init_list_rewind();
