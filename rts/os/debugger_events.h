// The interactive debugger's process event, the debugger event entry and
// the debugger-server check.
//
// An event handle here is a platform event record (plat_event*): an
// unnamed one in the caller's memory, or the record inside a named event
// (plat_named_event_of). It must stay valid while it is recorded.
#pragma once
#include "tarnrun/export.h"
#include <stddef.h>
#include <stdint.h>
#include "platform/sync_objects.h"

// Parameter block of an open request (kind 0).
struct os_debugger_params {
    const char* name;                             // connect by this name (flags 0)
    uint32_t value;                               // connect by this value (flags 1)
    int (*callback)(os_debugger_params* block);   // called between polls; nonzero gives up
};
static_assert(sizeof(os_debugger_params) == 12);
static_assert(offsetof(os_debugger_params, value) == 4 && offsetof(os_debugger_params, callback) == 8);

// The shared-memory link to the debugger, reached only through these
// routine words, which the link service fills. While `open` is null there
// is no link: opens answer os_debugger_no_link.
struct os_debugger_link_ops {
    void* (*open)();   // a new link, or null when none can be made
    // how: os_debugger_by_name or os_debugger_by_value; answers 0 or an error number
    int (*connect)(void* link, const char* name, uint32_t value, uint32_t how);
    int (*ready)(void* link);            // waits a while; 1 once the debugger is ready, else 0
    void (*close_session)(void* link);
    void (*close)(void* link);           // closes the link and frees it
    uint32_t (*process_number)(void* link);   // the debugger's process number the link holds
};
static_assert(sizeof(os_debugger_link_ops) == 24);

extern os_debugger_link_ops os_debugger_link;

enum : uint32_t {
    // kinds
    os_debugger_open = 0,
    os_debugger_end_session = 1,
    os_debugger_close = 2,
    // flags of an open
    os_debugger_by_name = 0,
    os_debugger_by_value = 1,
    os_debugger_hand_back = 2,
    // flags of an end-session request: 0x100 without bit 0 closes the session
    os_debugger_session = 0x100,
};

enum : int {
    os_debugger_no_link = 105,
    os_debugger_bad_parameter = 181,
    os_debugger_given_up = 254,
};

extern "C" TARNRUN_EXPORT void kQt_os_db_set_pidevent(plat_event* event);

// kind 0 opens a link, connects it as `flags` say and waits until the
// debugger is ready, storing it in *link_slot; kind 1 may end the link's
// session; kind 2 closes the link and signals the debugger's process event.
int os_debugger_event(uint32_t kind, uint32_t flags, os_debugger_params* block, void** link_slot);

// 1 when a debugger server is running (its mutex "Global\COBTRAV_SHMMUTEX_V00" exists), else 0.
int os_debugger_server_present();

// Forgets the recorded process event, as at process start.
void os_debugger_events_reset();
