// The command line around run units that bring their own, and the
// start-up and tidy of the command line. A
// creator's state is saved once per record (flags A bit 3) and put back
// only by the end of the run unit that saved it.
#include <string.h>
#include "kernel/command_line.h"
#include "kernel/command_line_state.h"
#include "kernel/process_callbacks.h"
#include "kernel/run_time_errors.h"
#include "kernel/run_time_switches.h"
#include "kernel/run_unit_record.h"
#include "kernel/run_unit_splitter.h"
#include "memory/memory.h"
#include "os/command_vector.h"
#include "os/library_attach.h"
#include "rts_error_numbers.h"

// The process vector's switch string goes to the switch parser, whenever
// the vector is first made (a launcher may ask before the run-time starts,
// and the library's attach may make it): the word is filled before the
// attach runs.
__attribute__((constructor(os_hook_priority))) static void offer_switch_parser()
{
    os_cmdline_needs.switch_string = rt_switch_string;
}

namespace {

// What a run unit's start keeps of its creator (memory key 209).
struct saved_command_line {
    rt_cmdline_state state;
    void* parameter_word;        // the creating thread's command-line words
    const uint8_t* item_word;
    char** split_vector;         // the run unit's own vector, freed at its end
};

uint32_t handlers_added = 0;

bool own_event(void* argument, run_unit_record** record)
{
    auto* event = static_cast<rt_run_unit_event*>(argument);
    if (!event || !event->record || (event->flags & rt_run_unit_event_internal))
        return false;
    *record = event->record;
    return true;
}

void run_unit_start(rt_thread_area* area, void* argument)
{
    run_unit_record* record = nullptr;
    if (!own_event(argument, &record) || (record->flags_a & rt_run_unit_command_line_saved))
        return;
    auto* saved = static_cast<saved_command_line*>(
        mem_alloc_core(sizeof(saved_command_line), nullptr, nullptr, 1, mem_key_cmdline_saved));
    if (!saved)
        kQt_execerr(rts_error_memory_short);
    char** split = nullptr;
    uint32_t split_count = 0;
    if (record->command_text) {
        split = rt_run_unit_split(record->command_program, record->command_text, record->command_length,
                                  &split_count);
        if (!split) {
            mem_free_core(saved, nullptr, 0);
            kQt_execerr(rts_error_memory_short);
        }
    }
    rt_cmdline_lock();
    saved->state = rt_cmdline;
    saved->split_vector = split;
    if (area) {
        saved->parameter_word = area->cmdline_parameter;
        saved->item_word = area->cmdline_item;
        area->cmdline_parameter = nullptr;
        area->cmdline_item = nullptr;
    }
    rt_cmdline_state_reset(rt_cmdline);
    rt_cmdline_state& s = rt_cmdline;
    if (split) {
        s.vector = split;
        s.count = int32_t(split_count);
    } else if (record->command_vector) {
        s.vector = record->command_vector;
        s.count = int32_t(record->command_count);
    }
    s.vector_set = true;
    bool sound = rt_cmdline_build(s) && (!area || rt_cmdline_parameter_set(area));
    record->command_line_saved = saved;
    record->flags_a |= rt_run_unit_command_line_saved;
    rt_cmdline_unlock();
    if (!sound)
        kQt_execerr(rts_error_memory_short);
}

void run_unit_end(rt_thread_area* area, void* argument)
{
    run_unit_record* record = nullptr;
    if (!own_event(argument, &record) || !(record->flags_a & rt_run_unit_command_line_saved) ||
        (record->flags_a & rt_run_unit_keeps_procedures))
        return;
    auto* saved = static_cast<saved_command_line*>(record->command_line_saved);
    rt_cmdline_lock();
    rt_cmdline_state_free(rt_cmdline);
    rt_cmdline = saved->state;
    if (area) {
        area->cmdline_parameter = saved->parameter_word;
        area->cmdline_item = saved->item_word;
    }
    record->command_line_saved = nullptr;
    record->flags_a &= ~uint32_t(rt_run_unit_command_line_saved);
    rt_cmdline_unlock();
    mem_free_core(saved->split_vector, nullptr, 0);
    mem_free_core(saved, nullptr, 0);
}

// Run-unit support was announced: the start and end handlers join their
// lists, once.
void add_handlers(rt_thread_area*, void*)
{
    if (__atomic_exchange_n(&handlers_added, 1, __ATOMIC_ACQ_REL))
        return;
    rt_proc_list_add(run_unit_start, rt_proc_list_run_unit_start, int32_t(rt_cmdline_start_priority),
                     rt_cmdline_start_id);
    rt_proc_list_add(run_unit_end, rt_proc_list_run_unit_end, int32_t(rt_cmdline_end_priority), rt_cmdline_end_id);
}

} // namespace

void rt_cmdline_ru_notification_add()
{
    __atomic_store_n(&handlers_added, 0, __ATOMIC_RELEASE);
    rt_proc_list_add(add_handlers, rt_proc_list_notification, 0, rt_cmdline_saved_id);
}

void rt_cmdline_start()
{
    rt_cmdline_lock_start();
    rt_cmdline_ru_notification_add();
    os_cmdline_vector_start();
}

void rt_cmdline_tidy()
{
    rt_cmdline_lock();
    rt_cmdline_state_free(rt_cmdline);
    rt_cmdline_state_reset(rt_cmdline);
    rt_cmdline_private_copy_free();
    rt_cmdline_unlock();
    os_cmdline_vector_free();
    rt_cmdline_lock_stop();
}
