/*
 * Opens and closes the link to a debugger through the routine words of os_debugger_link. An open
 * makes a link, connects it and polls it until it is ready; the caller's slot is written only on
 * success, and a link that fails on the way is dropped. A close drops the link and then signals
 * the recorded process event or, when none was ever recorded, a named event built from a process
 * number. The recorded event and its flag are shared by the whole process.
 */
#include "os/debugger_events.h"
#include "platform/named_objects.h"
#include "platform/process.h"
#include <stdio.h>

os_debugger_link_ops os_debugger_link;

namespace {

plat_event* process_event;   // recorded by the debugger; read and written atomically
uint32_t event_given;        // 1 once the debugger has recorded one (null included)

// The event a debugger waits on when it gave none: named after the
// debugger's process number (the link's, else this process's).
void set_named_process_event(uint32_t process_number)
{
    char name[48];
    // The number is written in hexadecimal without padding: process 4660 gives COBTRAV_EVENT_1234.
    snprintf(name, sizeof name, "Global\\COBTRAV_EVENT_%lX", static_cast<unsigned long>(process_number));
    plat_named* event = nullptr;
    if (plat_named_open(name, plat_named_event_kind, &event, plat_named_debug_group) != plat_named_ok)
        return;   // nobody waits for it
    plat_named_event_set(event);
    plat_named_close(event);
}

void drop_link(void* link)
{
    if (link && os_debugger_link.close)
        os_debugger_link.close(link);
}

int open_link(uint32_t flags, os_debugger_params* block, void** slot)
{
    bool by_name = flags == os_debugger_by_name, by_value = flags == os_debugger_by_value;
    if (!by_name && !by_value && flags != os_debugger_hand_back)
        return os_debugger_bad_parameter;
    if ((by_name || by_value) && (!block || (by_name && !block->name)))
        return os_debugger_bad_parameter;
    void* link = os_debugger_link.open ? os_debugger_link.open() : nullptr;
    if (!link)
        return os_debugger_no_link;
    // The link goes back unconnected and unpolled, so block may be null on this path and is not
    // read.
    if (flags == os_debugger_hand_back) {
        *slot = link;
        return 0;
    }
    if (os_debugger_link.connect) {
        if (int rc = os_debugger_link.connect(link, block->name, block->value, flags); rc != 0) {
            drop_link(link);
            return rc;
        }
    }
    // Without a callback nothing but readiness ends this loop; a null ready word skips it.
    while (os_debugger_link.ready && os_debugger_link.ready(link) != 1) {
        if (block->callback && block->callback(block) != 0) {
            drop_link(link);
            return os_debugger_given_up;
        }
    }
    *slot = link;
    return 0;
}

void close_link(void** slot)
{
    void* link = *slot;
    // Ask for the number before drop_link, because closing frees the link.
    uint32_t process_number = link && os_debugger_link.process_number ? os_debugger_link.process_number(link)
                                                                      : plat_process_id();
    drop_link(link);
    *slot = nullptr;
    // A debugger that recorded null gets no signal at all: event_given is 1, so the named event is
    // not tried either.
    if (plat_event* event = __atomic_load_n(&process_event, __ATOMIC_ACQUIRE))
        plat_event_set(event);
    else if (!__atomic_load_n(&event_given, __ATOMIC_ACQUIRE))
        set_named_process_event(process_number);
}

} // namespace

void kQt_os_db_set_pidevent(plat_event* event)
{
    __atomic_store_n(&process_event, event, __ATOMIC_RELEASE);
    __atomic_store_n(&event_given, 1, __ATOMIC_RELEASE);
}

int os_debugger_event(uint32_t kind, uint32_t flags, os_debugger_params* block, void** link_slot)
{
    if (!link_slot)
        return os_debugger_bad_parameter;
    switch (kind) {
    case os_debugger_open:
        return open_link(flags, block, link_slot);
    case os_debugger_end_session:
        if ((flags & os_debugger_session) && !(flags & 1) && *link_slot && os_debugger_link.close_session)
            os_debugger_link.close_session(*link_slot);
        return 0;
    case os_debugger_close:
        close_link(link_slot);
        return 0;
    default:
        return os_debugger_bad_parameter;
    }
}

int os_debugger_server_present()
{
    return plat_named_exists("Global\\COBTRAV_SHMMUTEX_V00", plat_named_mutex_kind, plat_named_debug_group) ? 1 : 0;
}

void os_debugger_events_reset()
{
    __atomic_store_n(&process_event, nullptr, __ATOMIC_RELEASE);
    __atomic_store_n(&event_given, 0, __ATOMIC_RELEASE);
}
