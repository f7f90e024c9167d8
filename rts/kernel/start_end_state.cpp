/*
 * Binds one start/end machine to the early lists and, in a constructor at load time, hooks its
 * start and end into rt_sequencers.
 */
#include "kernel/start_end_state.h"
#include "kernel/run_time_start.h"
#include "kernel/run_time_state.h"
#include "kernel/start_lists.h"
#include "os/library_attach.h"

namespace {
// Runs after the last early-tidy routine but before the state becomes rts_ended, so waiters for
// that state find the word already cleared.
void clear_init_word() { __atomic_store_n(&_kQinit, 0, __ATOMIC_RELEASE); }
}

rts_machine rts_process_state = {
    rts_not_started, 0, 0, rt_early_init_list, rt_early_tidy_list, 0, 0,
    {0, rt_event_process_started, rt_event_process_ending, 0}, clear_init_word,
};

void rts_start_once() { rts_machine_start(&rts_process_state); }
int rts_end_once() { return rts_machine_end(&rts_process_state); }
void rts_state_wait(uint32_t value) { rts_machine_wait(&rts_process_state, value); }

__attribute__((constructor(os_hook_priority))) static void register_process_start()
{
    rt_sequencers.process_start = [] { rts_start_once(); return 0; };
    rt_sequencers.process_end = rts_end_once;
}
