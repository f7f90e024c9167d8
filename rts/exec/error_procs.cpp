// The error-procedure registry and its run at error time.
#include "exec/error_procs.h"
#include "exec/call_glue.h"
#include "exec/exit_procs.h"
#include "kernel/process_callbacks.h"
#include "kernel/run_unit_record.h"
#include "kernel/run_time_errors.h"
#include "kernel/run_time_start.h"
#include "kernel/run_time_state.h"
#include "kernel/trace.h"
#include "loader/code_ranges.h"
#include "os/library_attach.h"

rt_plist* rt_error_procs;

namespace {

// Entries are handed out as their serials, never as addresses.
void* handle_of(uint32_t serial) { return reinterpret_cast<void*>(uintptr_t(serial)); }

void* add(int install_kind, int priority, rt_error_procedure procedure)
{
    if (install_kind != 0 && install_kind != 1)
        return nullptr;
    rt_first_entry_init(rt_stage_init_list);
    uint32_t scope = rt_plist_scope_key(install_kind == 1 ? 0 : 1);
    uint32_t serial = 0;
    rt_plist_add(&rt_error_procs, 0, rt_rank_of_priority(priority), scope,
                 reinterpret_cast<rt_plist_routine>(reinterpret_cast<void*>(procedure)), 0, &serial);
    return handle_of(serial);
}

} // namespace

uint8_t rt_rank_of_priority(int priority)
{
    return priority < 0 || priority > 255 ? 0 : uint8_t(255 - priority);
}

int rt_proc_adapter(rt_plist_routine routine, void* argument, uint32_t value)
{
    if (value & rt_proc_cobol) {
        uint32_t words[1] = {uint32_t(uintptr_t(argument))};
        return int(uint32_t(call_with_argument_vector(reinterpret_cast<void*>(routine), argument ? 1 : 0, words,
                                                      nullptr, 0)));
    }
    return routine(argument, value);
}

void* cobadderrorproc(int install_kind, int priority, rt_error_procedure procedure)
{
    rt_trace_api_event(rt_event_api_entered, rt_api_cobadderrorproc);
    void* entry = add(install_kind, priority, procedure);
    rt_trace_api_event(rt_event_api_left, rt_api_cobadderrorproc);
    return entry;
}

void* cobposterrorproc(int priority, rt_error_procedure procedure)
{
    rt_trace_api_event(rt_event_api_entered, rt_api_cobposterrorproc);
    void* entry = add(0, priority, procedure);
    rt_trace_api_event(rt_event_api_left, rt_api_cobposterrorproc);
    return entry;
}

void* rt_error_proc_add_dup(int priority, rt_error_procedure procedure)
{
    uint32_t serial = 0;
    rt_plist_add(&rt_error_procs, rt_plist_allow_duplicates, rt_rank_of_priority(priority), rt_plist_scope_key(1),
                 reinterpret_cast<rt_plist_routine>(reinterpret_cast<void*>(procedure)), 0, &serial);
    return handle_of(serial);
}

void rt_error_procs_remove(const rt_plist_routine* procedures, int count)
{
    rt_plist_remove_routines(rt_error_procs, count, procedures);
}

void rt_error_procs_run(char* message)
{
    bool displayed = rt_plist_find(rt_error_procs, rt_error_display_proc, nullptr) != nullptr;
    rt_plist_walk(rt_error_procs, rt_plist_take_out | rt_plist_stop_at_zero | rt_plist_scope_only,
                  rt_plist_scope_key(3), nullptr, 0, 0, 255, rt_proc_adapter, message);
    // Each entry is taken out for its call; the built-in display stays for
    // the next error of a process that survives this one.
    if (displayed && !rt_plist_find(rt_error_procs, rt_error_display_proc, nullptr))
        rt_plist_add(&rt_error_procs, 0, rt_error_display_rank, 0, rt_error_display_proc, 0);
}

void rt_error_module_init()
{
    rt_error_buffer_create();
    rt_plist_add(&rt_error_procs, 0, rt_error_display_rank, 0, rt_error_display_proc, 0);
}

void rt_error_module_term()
{
    rt_plist_destroy(&rt_error_procs);
    rt_error_buffer_free();
}

namespace {

enum : int32_t {
    ru_start_priority = 0,
    ru_end_priority = 350,
};

uint32_t ru_handlers_added;

// The record of an event the handlers act on: not the run-time's own.
run_unit_record* record_of(void* argument)
{
    auto* event = static_cast<const rt_run_unit_event*>(argument);
    return event && !(event->flags & rt_run_unit_event_internal) ? event->record : nullptr;
}

void add_ru_handlers(rt_thread_area*, void*)
{
    if (__atomic_exchange_n(&ru_handlers_added, 1, __ATOMIC_ACQ_REL))
        return;
    rt_proc_list_add(rt_error_ru_start, rt_proc_list_run_unit_start, ru_start_priority, 0);
    rt_proc_list_add(rt_error_ru_end, rt_proc_list_run_unit_end, ru_end_priority, 0);
}

} // namespace

// The lists were emptied by the last tidy, so the handlers are added anew.
void rt_error_ru_hooks_install()
{
    __atomic_store_n(&ru_handlers_added, 0, __ATOMIC_RELEASE);
    rt_proc_list_add(add_ru_handlers, rt_proc_list_notification, 0, 0);
    rt_exit_procs_ru_notification_add();
}

void rt_error_ru_start(rt_thread_area*, void* event)
{
    run_unit_record* record = record_of(event);
    if (!record || !(record->flags_b & rt_run_unit_defers_errors))
        return;
    record->error_processor = rt_error_process;
    rt_plist_add(&rt_error_procs, rt_plist_allow_duplicates, rt_error_ru_proc_rank, record->scope_key,
                 rt_error_ru_proc, 0);
}

int rt_error_ru_proc(void* message, uint32_t)
{
    rt_thread_area* area = rt_thread_area_key_open() ? rt_thread_area_peek() : nullptr;
    if (!area)
        return -1;
    area->thread_flags |= rt_thread_flags_ru_proc_seen;
    area->error_hooks[1] = reinterpret_cast<void*>(uintptr_t(area->last_error));
    // Bit 0: the thread's record is that of a run unit inside the process.
    if ((area->thread_flags & 0x1) && area->run_unit)
        rt_run_unit_copy_set(&static_cast<run_unit_record*>(area->run_unit)->status_message,
                             static_cast<const char*>(message));
    return -1;
}

void rt_error_ru_end(rt_thread_area*, void* event)
{
    run_unit_record* record = record_of(event);
    if (!record)
        return;
    if (record->flags_a & rt_run_unit_keeps_procedures)
        rt_plist_drop_entries(rt_error_procs, record->scope_key, rt_error_ru_proc, 0);
    else
        rt_plist_drop_scope(rt_error_procs, record->scope_key);
}

__attribute__((constructor(os_hook_priority))) static void offer_error_procedures()
{
    rt_error_needs.procedures_run = rt_error_procs_run;
    rt_error_needs.code_start = rt_code_range_start;
}
