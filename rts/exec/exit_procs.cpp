// Exit procedures and their guarded calls.
#include "exec/exit_procs.h"
#include "exec/error_procs.h"
#include "exec/program_storage.h"
#include "kernel/process_callbacks.h"
#include "kernel/run_time_errors.h"
#include "kernel/run_unit_record.h"
#include "kernel/run_time_start.h"
#include "kernel/run_time_state.h"
#include "kernel/run_unit_stop.h"
#include "kernel/trace.h"
#include "os/library_attach.h"
#include "platform/jump.h"

rt_plist* rt_exit_procs;

namespace {

// The handle given to C callers is the entry's serial, not its address.
void* add(int install_kind, int priority, rt_exit_procedure procedure)
{
    if (install_kind != 0 && install_kind != 1)
        return nullptr;
    rt_first_entry_init(rt_stage_init_list);
    uint32_t scope = rt_plist_scope_key(install_kind == 1 ? 0 : 1);
    uint32_t handle = 0;
    rt_plist_add(&rt_exit_procs, 0, rt_rank_of_priority(priority), scope,
                 reinterpret_cast<rt_plist_routine>(reinterpret_cast<void*>(procedure)), 0, &handle);
    return reinterpret_cast<void*>(uintptr_t(handle));
}

// The exit procedures run with the thread's program stack unwound to its
// outermost activation: the programs above it have ended.
void unwind_to_outermost(rt_thread_area* area)
{
    if (!area && rt_thread_area_key_open())
        area = rt_thread_area_peek();
    auto* outermost = area ? static_cast<gen_frame*>(area->current_frame) : nullptr;
    if (!outermost)
        return;
    while (outermost->program_ref.caller)
        outermost = outermost->program_ref.caller;
    chain_unwind(area, outermost);
}

void run(uint8_t lowest, uint8_t highest)
{
    bool traced = (*rt_trace_flags_ptr & 0x3) && *rt_trace_level_ptr < 2;
    if (traced)
        rt_trace_event(rt_event_procedures_begin, 1, 0);
    rt_plist_walk(rt_exit_procs, rt_plist_take_out, 0, nullptr, 0, lowest, highest, rt_exit_proc_call, nullptr);
    if (traced)
        rt_trace_event(rt_event_procedures_end, 1, 0);
}

// The run-unit stop: its alternative stop point runs ranks 0-127 (code
// 127), the end of the process's own run unit all of them (code 255).
void run_at_stop(rt_thread_area* area, int, int code)
{
    rt_exit_procs_run_high(area);
    if (code > 127)
        rt_exit_procs_run_low(area);
}

enum : int32_t {
    ru_end_high_priority = 100,
    ru_end_low_priority = 200,
    ru_end_drop_priority = 350,
};
constexpr uint32_t ru_notification_id = 26;

uint32_t ru_handlers_added;

// The event of an ending run unit whose exit procedures are its own to run
// and drop: not the run-time's own event, nor one whose record keeps them.
rt_run_unit_event* ending_event(void* argument)
{
    auto* event = static_cast<rt_run_unit_event*>(argument);
    if (!event || (event->flags & rt_run_unit_event_internal) || !event->record ||
        (event->record->flags_a & rt_run_unit_keeps_procedures))
        return nullptr;
    return event;
}

void run_scope(uint32_t scope, uint8_t lowest, uint8_t highest)
{
    rt_plist_walk(rt_exit_procs, rt_plist_take_out | rt_plist_scope_only, scope, nullptr, 0, lowest, highest,
                  rt_exit_proc_call, nullptr);
}

void ru_end_high(rt_thread_area*, void* argument)
{
    if (rt_run_unit_event* event = ending_event(argument))
        run_scope(event->record->scope_key, 0, 127);
}

void ru_end_low(rt_thread_area*, void* argument)
{
    rt_run_unit_event* event = ending_event(argument);
    if (!event)
        return;
    run_scope(event->record->scope_key, 128, 255);
    event->flags = (event->flags & ~rt_run_unit_event_exit_procs_due) | rt_run_unit_event_exit_procs_done;
}

void ru_end_drop(rt_thread_area*, void* argument)
{
    if (rt_run_unit_event* event = ending_event(argument))
        rt_plist_drop_scope(rt_exit_procs, event->record->scope_key);
}

void add_ru_handlers(rt_thread_area*, void*)
{
    if (__atomic_exchange_n(&ru_handlers_added, 1, __ATOMIC_ACQ_REL))
        return;
    rt_proc_list_add(ru_end_high, rt_proc_list_run_unit_end, ru_end_high_priority, 0);
    rt_proc_list_add(ru_end_low, rt_proc_list_run_unit_end, ru_end_low_priority, 0);
    rt_proc_list_add(ru_end_drop, rt_proc_list_run_unit_end, ru_end_drop_priority, 0);
}

} // namespace

void rt_exit_procs_ru_notification_add()
{
    __atomic_store_n(&ru_handlers_added, 0, __ATOMIC_RELEASE);
    rt_proc_list_add(add_ru_handlers, rt_proc_list_notification, 0, ru_notification_id);
}

int rt_exit_proc_call(rt_plist_routine routine, void* argument, uint32_t value)
{
    rt_thread_area* area = rt_thread_area_current();
    plat_jump_buffer saved_recovery = area->recovery_point;
    uint32_t saved_state = area->termination_state;
    uint32_t saved_stop_point = area->stop_point_active;
    uint32_t saved_exit_code = area->exit_code;
    area->stop_point_active = 0;   // a stop inside the procedure ends the procedure only
    if (plat_jump_save(&area->recovery_point) == 0) {
        area->termination_state = rt_termination_exit_procedure;
        rt_proc_adapter(routine, argument, value);
    } else {
        area->exit_code = saved_exit_code;   // the stop ended the procedure only, not with its code
    }
    area->recovery_point = saved_recovery;
    area->termination_state = saved_state;
    area->stop_point_active = saved_stop_point;
    return 1;
}

void rt_exit_procs_run_high(rt_thread_area* area)
{
    unwind_to_outermost(area);
    run(0, 127);
}

void rt_exit_procs_run_low(rt_thread_area* area)
{
    unwind_to_outermost(area);
    run(128, 255);
}

int rt_exit_proc_install(rt_plist_routine procedure, uint8_t rank, int scope_kind, uint32_t value)
{
    return rt_plist_add(&rt_exit_procs, rt_plist_replace_rank, rank, rt_plist_scope_key(scope_kind), procedure,
                        value)
               ? 0
               : 1;
}

void* cobaddexitproc(int install_kind, int priority, rt_exit_procedure procedure)
{
    rt_trace_api_event(rt_event_api_entered, rt_api_cobaddexitproc);
    void* entry = add(install_kind, priority, procedure);
    rt_trace_api_event(rt_event_api_left, rt_api_cobaddexitproc);
    return entry;
}

void* cobpostexitproc(int priority, rt_exit_procedure procedure)
{
    rt_trace_api_event(rt_event_api_entered, rt_api_cobpostexitproc);
    void* entry = add(0, priority, procedure);
    rt_trace_api_event(rt_event_api_left, rt_api_cobpostexitproc);
    return entry;
}

int cobremoveexitproc(void* entry)
{
    rt_trace_api_event(rt_event_api_entered, rt_api_cobremoveexitproc);
    rt_first_entry_init(rt_stage_init_list);
    // Looked for in the list by its serial: an entry that has run is gone,
    // and its handle never names the entry added after it.
    int answer = rt_plist_remove_handle(rt_exit_procs, uint32_t(uintptr_t(entry))) ? 0 : 1;
    rt_trace_api_event(rt_event_api_left, rt_api_cobremoveexitproc);
    return answer;
}

void rt_exit_procs_remove(const rt_plist_routine* procedures, int count)
{
    rt_plist_remove_routines(rt_exit_procs, count, procedures);
}

__attribute__((constructor(os_hook_priority))) static void offer_exit_procedures()
{
    rt_error_needs.termination_procedures = rt_exit_procs_run_high;
    rt_stop_needs.exit_proc_run = run_at_stop;
}
