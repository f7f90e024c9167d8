/*
 * Ties the initialisation and tidy lists to one start/end machine and, from a load-time
 * constructor, puts its run, tidy and rewind entry points into rt_sequencers, through which they
 * can be called.
 */
#include "iface/component_sequencer.h"
#include "kernel/run_time_start.h"
#include "kernel/start_lists.h"
#include "os/library_attach.h"

rts_machine rt_component_sequencer = {
    rts_not_started, 0, 0, rt_init_list, rt_tidy_list, 0, 0,
    {rt_event_init_begins, rt_event_init_ends, rt_event_tidy_begins, rt_event_tidy_ends}, nullptr,
};

void rt_init_list_run() { rts_machine_start(&rt_component_sequencer); }
int rt_tidy_list_run() { return rts_machine_end(&rt_component_sequencer); }
void rt_init_list_rewind() { rts_machine_rewind(&rt_component_sequencer); }

__attribute__((constructor(os_hook_priority))) static void register_component_sequencer()
{
    // The wrapper supplies the result that the void function lacks.
    rt_sequencers.init_list_run = [] { rt_init_list_run(); return 0; };
    rt_sequencers.tidy_list_run = rt_tidy_list_run;
    rt_sequencers.init_list_rewind = rt_init_list_rewind;
}
