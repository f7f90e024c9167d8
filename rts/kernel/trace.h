// Trace events of the run-time's own component. Call sites test the flag
// bit and the level inline, so a disabled trace costs two loads and a compare:
//     if (rt_trace_on(rt_trace_api, 1)) rt_trace_event(0x80000038, 1, ...);
#pragma once
#include <stdint.h>

extern "C" {
extern uint32_t* rt_trace_flags_ptr;   // the component's flag word (0 until registered)
extern uint32_t* rt_trace_level_ptr;   // the lowest level written (0xFFFFFFFF until registered)
// Builds and emits one event: event number (bit 31: typed), level, sub-event index, arguments.
void rt_trace_event(uint32_t event, uint32_t level, uint32_t sub_event, ...);
}

enum : uint32_t {
    rt_trace_memory = 0x8,
    rt_trace_api = 0x800,
    rt_trace_thread = 0x4000,
    rt_trace_process = 0x10000,
};

inline bool rt_trace_on(uint32_t flag, uint32_t level)
{
    return (*rt_trace_flags_ptr & flag) && *rt_trace_level_ptr <= level;
}
