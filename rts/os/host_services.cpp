/*
 * Answers small host queries through the platform layer and turns the outcomes into plain numbers,
 * keeping nothing between calls.
 */
#include "os/host_services.h"
#include "platform/host_info.h"
#include <string.h>

int os_host_name(char* buffer, uint32_t size)
{
    if (!buffer)
        return os_host_no_buffer;
    char name[256];
    if (!plat_host_name(name, sizeof name))
        return os_host_failed;
    size_t n = strlen(name);
    // A 5-character name needs size 6, the last byte for the space; no NUL is written.
    if (n + 1 > size)
        return os_host_too_small;
    memcpy(buffer, name, n);
    buffer[n] = ' ';
    return os_host_ok;
}

uint32_t os_country_code() { return plat_country_code(); }

int os_dbcs_country_of(uint32_t country_code)
{
    switch (country_code) {
    case 82:
        return 6;
    case 86:
        return 5;
    default:
        return -1;
    }
}

int os_dbcs_country() { return os_dbcs_country_of(os_country_code()); }

int os_event_set(plat_event* const* handle)
{
    // A null handle address and a null event both answer 1.
    if (!handle || !*handle)
        return 1;
    plat_event_set(*handle);
    return 0;
}

int os_service_absent() { return 255; }
