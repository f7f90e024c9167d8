// The debugger event's routine words (os/debugger_events.h) over the
// shared-memory link. A link starts as a record that holds nothing, which
// is all a link handed back at once is; connecting claims a slot and posts
// or registers into it, and holds the machine-wide lock only meanwhile.
#include "intrinsic/debugger_link.h"
#include "os/debugger_events.h"
#include "os/library_attach.h"
#include <stdio.h>

namespace {

void* open_link() { return trav_link_new(); }

int connect_link(void* record, const char* name, uint32_t value, uint32_t how)
{
    auto* link = static_cast<trav_link*>(record);
    if (!link || link->slot_event || (how != os_debugger_by_name && how != os_debugger_by_value))
        return os_debugger_bad_parameter;
    if (int rc = trav_link_open(link); rc != 0)
        return rc;
    if (how == os_debugger_by_value) {
        char text[16];
        snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(value));
        trav_link_post(link, text);
        return 0;
    }
    return trav_link_register(link, name);
}

int link_ready(void* record)
{
    auto* link = static_cast<trav_link*>(record);
    if (!link || trav_link_wait(link) != 1)
        return 0;
    if (link->ready_event)
        trav_link_signal(link);   // the run unit is ready to be debugged
    return 1;
}

void end_session(void* record)
{
    if (record)
        trav_link_end_session(static_cast<trav_link*>(record));
}

void close_link(void* record) { trav_link_close(static_cast<trav_link*>(record)); }

uint32_t process_number(void* record) { return record ? static_cast<trav_link*>(record)->value : 0; }

} // namespace

__attribute__((constructor(os_hook_priority))) static void fill_debugger_link()
{
    os_debugger_link = {open_link, connect_link, link_ready, end_session, close_link, process_number};
}

// After the library's detach (a lower priority runs later at the end).
__attribute__((destructor(os_hook_priority))) static void unmap_debugger_block() { trav_link_unmap(); }
