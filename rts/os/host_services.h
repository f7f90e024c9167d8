// Small services of the OS layer: the host name, the user's country, and
// setting an event by handle.
#pragma once
#include <stdint.h>
#include "platform/sync_objects.h"

enum : int {
    os_host_ok = 0,
    os_host_no_buffer = 1,
    os_host_too_small = 2,
    os_host_failed = 5,
};

// The host name followed by a space in place of its NUL.
int os_host_name(char* buffer, uint32_t size);
// The user locale's country code (0 when unavailable).
uint32_t os_country_code();
// 6 for country code 82, 5 for 86, else -1: of the user's country, or of a given one.
int os_dbcs_country();
int os_dbcs_country_of(uint32_t country_code);
// An event handle is a platform event record (see debugger_events.h).
// 0 when set, 1 for an invalid handle.
int os_event_set(plat_event* const* handle);
// The answer of a service that this platform does not provide.
int os_service_absent();
