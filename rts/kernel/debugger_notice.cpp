/*
 * Offers each event to the debugger's hook first and falls back on notification when the hook is
 * missing or answers -1.
 */
#include "kernel/debugger_notice.h"

rt_debugger_ops rt_debugger;

void rt_debugger_tell(void* area, uint32_t event, uint32_t value)
{
    if (rt_debugger.call_hook && rt_debugger.call_hook(area, event, value, nullptr, 0, 255, 0) != -1)
        return;
    if (rt_debugger.notify_event)
        rt_debugger.notify_event(area, event, value, nullptr, 0, 255, 0);
}
