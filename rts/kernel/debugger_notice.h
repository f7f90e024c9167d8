// Run-time events for the debugger. The debugger link sits above the
// kernel: it fills these routine words, which stay null without it.
#pragma once
#include <stdint.h>

typedef int (*rt_debugger_call)(void* area, uint32_t event, uint32_t value, const char* text, uint32_t a,
                                uint32_t b, uint32_t c);

struct rt_debugger_ops {
    rt_debugger_call call_hook;     // answers -1 when no hook is registered
    rt_debugger_call notify_event;  // does nothing when no debugger is attached
};
extern rt_debugger_ops rt_debugger;

enum : uint32_t {
    rt_debugger_run_unit_abort = 513,
    rt_debugger_thread_tidy = 548,
    rt_debugger_threads_stopped = 550,
};

// Through the debugger's hook when one is registered, else its notification path.
void rt_debugger_tell(void* area, uint32_t event, uint32_t value);
