// The main entries. The first program runs under the thread's stop point,
// so a STOP RUN, a cobexit or a run-time error anywhere below comes back
// here by a non-local jump: nothing here holds a lock or an object with a
// destructor across the program's call, and the stop point's frame keeps
// only plain words.
#include "exec/main_entries.h"
#include <string.h>
#include "exec/call_by_name.h"
#include "exec/call_glue.h"
#include "kernel/command_line.h"
#include "kernel/run_time_start.h"
#include "kernel/run_time_state.h"
#include "kernel/run_unit_stop.h"
#include "kernel/trace.h"
#include "kernel/tstore_walk.h"
#include "kernel/version_banner.h"

namespace {

uint32_t word(const void* p) { return uint32_t(uintptr_t(p)); }

void trace_thread_event(uint32_t item, bool with_value)
{
    if (!rt_trace_on(rt_trace_thread, 1))
        return;
    if (with_value)
        rt_trace_event(rt_event_thread_event, 1, item, uint32_t(rt_main_begins));
    else
        rt_trace_event(rt_event_thread_event, 1, item);
}

// What runs under the stop point: the program entry with the command line,
// or a program CALLed by name with the command-line item.
struct main_call {
    void* entry;              // null for a call by name
    const char* name;
    uint32_t count;
    uint32_t arguments[1];
    const void* descriptor;   // the command-line parameter
};

uint32_t call_program(rt_thread_area* area, const main_call* call)
{
    if (!call->entry)
        return xe_call_name(area, call->name, 1, call->arguments);
    area->main_nesting = 0;
    area->main_program = 1;
    return uint32_t(call_with_argument_vector(call->entry, call->count, call->arguments,
                                              static_cast<const call_descriptor*>(call->descriptor), 0));
}

// The call under the thread's stop point. A jump back to it answers the
// stop-run handler's value (top_call_resume with reason 3), or the run
// unit's exit code when no handler is set. Whatever it changed in the
// area comes back on either return.
__attribute__((noinline)) uint32_t call_at_stop_point(rt_thread_area* area, const main_call* call)
{
    const plat_jump_buffer outer = area->stop_point;
    const uint32_t outer_mark = area->stop_point_mark;
    const uint32_t outer_active = area->stop_point_active;
    void* const frame = area->current_frame;
    area->stop_point_mark = word(frame);
    uint32_t result;
    if (plat_jump_save(&area->stop_point) == 0) {
        area->stop_point_active = 1;
        result = call_program(area, call);
    } else {   // the run unit's stop came back here: the programs above are gone
        area->current_frame = frame;
        area->dyn_call_descriptor = nullptr;
        result = area->top_call_resume ? uint32_t(area->top_call_resume(area, xe_resume_reason)) : area->exit_code;
    }
    area->main_program = 0;
    area->stop_point_active = outer_active;
    area->stop_point = outer;
    area->stop_point_mark = outer_mark;
    return result;
}

// The call marked as a main entry's, for the fault handler's report.
uint32_t run_as_main_entry(const main_call* call)
{
    rt_thread_area* area = rt_thread_area_current();
    const uint32_t outer = area->main_entry;
    area->main_entry = 1;
    uint32_t result = call_at_stop_point(area, call);
    area->main_entry = outer;
    return result;
}

} // namespace

uint32_t rt_main_run(void* entry, void* block)
{
    trace_thread_event(0, true);
    if (block) {
        tstore_walk(block);
        rt_first_entry_init(rt_stage_init_list);
    } else {
        rt_first_entry_init(rt_stage_init_list | rt_stage_switches);
    }
    rt_cmdline_init(0);
    rt_thread_area* area = rt_thread_area_current();
    const rt_cmdline_parameter_block* parameter = rt_cmdline_parameter(area);
    // The first 16-bit word of the parameter holds the linkage flag: with it
    // the program gets the command-line item, without it nothing.
    uint16_t linkage = 0;
    if (parameter)
        memcpy(&linkage, parameter, sizeof linkage);
    main_call call = {entry, nullptr, linkage, {word(rt_cmdline_item())}, parameter};
    uint32_t result = run_as_main_entry(&call);
    trace_thread_event(1, false);
    return result;
}

uint32_t rt_main_launch_run(int32_t count, char** vector)
{
    trace_thread_event(0, true);
    int32_t argc = count;
    char** argv = vector;
    char* name = nullptr;
    const uint8_t* item = cobcommandline(1, &argc, &argv, nullptr, &name);
    uint32_t result = 0;
    if (count >= 2 && name && name[0]) {
        main_call call = {nullptr, name, 1, {word(item)}, nullptr};
        result = run_as_main_entry(&call);
    } else {
        kQt_rt_print_version();
    }
    trace_thread_event(1, false);
    return result;
}

void _kQgmain(void* entry) { rt_run_unit_stop(rt_main_run(entry, nullptr), rt_stop_program); }

void _kQgmain2(void* entry, void* block) { rt_run_unit_stop(rt_main_run(entry, block), rt_stop_program); }

void rt_main_launch(const rt_main_arguments* arguments)
{
    int32_t count = arguments ? arguments->count : 0;
    char** vector = arguments ? arguments->vector : nullptr;
    rt_run_unit_stop(rt_main_launch_run(count, vector), rt_stop_program);
}
