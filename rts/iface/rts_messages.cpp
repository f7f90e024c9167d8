// The run-time message service in its built-in form.
#include "iface/rts_messages.h"
#include "kernel/run_time_errors.h"
#include "os/library_attach.h"

const char* _kQgetrtsmsg(int number)
{
    if (number < 0 || number >= rts_builtin_message_count)
        return nullptr;
    return rts_builtin_messages[number];
}

__attribute__((constructor(os_hook_priority))) static void offer_messages()
{
    rt_text_needs.message = _kQgetrtsmsg;
}
