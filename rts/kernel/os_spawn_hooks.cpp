// What process creation in the OS layer needs of the kernel above it: the
// run-unit splitter, the process trace, the debugger switch (run-time
// switch A level 0, bit 0 of the first switch byte) and the block of
// run-time resources packed for the child.
#include "kernel/run_time_resources.h"
#include "kernel/run_unit_splitter.h"
#include "kernel/thread_data.h"
#include "kernel/trace.h"
#include "kernel/tunables.h"
#include "memory/memory.h"
#include "os/library_attach.h"
#include "os/process_creation.h"
#include <string.h>

namespace {


char** split(const char* program, const char* text)
{
    uint32_t count = 0;
    return rt_run_unit_split(program, text, uint32_t(strlen(text)), &count);
}

void split_free(char** argv) { mem_free_core(argv, nullptr, 0); }

bool process_trace_wanted() { return rt_trace_on(rt_trace_process, 1); }

void trace_text(uint32_t event, uint32_t code, const char* text) { rt_trace_event(event, 1, code, text); }

void trace_value(uint32_t event, uint32_t code, uint32_t value) { rt_trace_event(event, 1, code, value); }

bool debugger_switch(bool on)
{
    uint8_t* byte = &rt_tunables_block[tn_at_switch_bytes];
    uint8_t before = on ? __atomic_fetch_or(byte, rt_debugger_switch_bit, __ATOMIC_RELAXED)
                        : __atomic_fetch_and(byte, uint8_t(~rt_debugger_switch_bit), __ATOMIC_RELAXED);
    return before & rt_debugger_switch_bit;
}

uint32_t block_prepare(uint32_t flags, void** block)
{
    uint32_t length = 0;
    return rt_resource_pack(rt_thread_area_current(), &length, block, flags) ? 0 : rts_error_memory_short;
}

} // namespace

__attribute__((constructor(os_hook_priority))) static void offer_spawn_needs()
{
    os_spawn_needs.split = split;
    os_spawn_needs.split_free = split_free;
    os_spawn_needs.trace_wanted = process_trace_wanted;
    os_spawn_needs.trace_text = trace_text;
    os_spawn_needs.trace_value = trace_value;
    os_spawn_needs.debugger_switch = debugger_switch;
    os_spawn_needs.block_prepare = block_prepare;
    os_spawn_needs.block_release = rt_resource_block_release;
    os_spawn_needs.block_descriptor = rt_resource_block_fd;
}
