// No debugger can attach yet: there is no callback to pass an event to and
// no hook to call.
#include "iface/debugger_notify.h"
#include "kernel/debugger_notice.h"
#include "os/library_attach.h"

int dbg_notify_event(void*, uint32_t, uint32_t, const char*, uint32_t, uint32_t, uint32_t) { return 0; }

int dbg_call_hook(void*, uint32_t, uint32_t, const char*, uint32_t, uint32_t, uint32_t) { return -1; }

__attribute__((constructor(os_hook_priority))) static void register_debugger_notices()
{
    rt_debugger.call_hook = dbg_call_hook;
    rt_debugger.notify_event = dbg_notify_event;
}
