// The run-time's trace component before a tracer module registers it:
// every test fails, and the writer has nowhere to emit.
#include "kernel/trace.h"

namespace {
uint32_t no_flags = 0;
uint32_t no_level = 0xFFFFFFFFu;
}

uint32_t* rt_trace_flags_ptr = &no_flags;
uint32_t* rt_trace_level_ptr = &no_level;

void rt_trace_event(uint32_t, uint32_t, uint32_t, ...) {}
