// The run-time's once-per-process start and end: the early-initialisation
// list runs once, whichever thread gets there first, and the early-tidy
// list once at the end.
#pragma once
#include "kernel/start_end_machine.h"
#include "trace_event_numbers.h"

extern rts_machine rts_process_state;

// Raises 90 after the end; a caller that is ending the run-time returns.
void rts_start_once();
// 1 when this call ended the process's run-time (clearing _kQinit); 0 when
// it was not started or has ended already. Raises 93 for another thread
// while one is ending it.
int rts_end_once();
void rts_state_wait(uint32_t value);
