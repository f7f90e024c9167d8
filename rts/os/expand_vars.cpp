// %NAME% expansion against the process environment.
#include "os/expand_vars.h"
#include <string.h>
#include "os/name_folding.h"
#include "platform/environment.h"

namespace {

// Appends `length` bytes at `*at` when they fit (room for the NUL kept).
void put(char* buffer, uint32_t size, uint32_t* at, const char* bytes, uint32_t length)
{
    if (buffer && uint64_t(*at) + length < size)
        memcpy(buffer + *at, bytes, length);
    *at += length;
}

} // namespace

uint32_t os_expand_vars(const char* text, char* buffer, uint32_t size)
{
    uint32_t at = 0;
    const char* p = text;
    while (*p) {
        if (*p != '%') {
            const char* next = strchr(p, '%');
            if (!next)
                next = p + strlen(p);
            put(buffer, size, &at, p, uint32_t(next - p));
            p = next;
            continue;
        }
        const char* close = strchr(p + 1, '%');
        if (!close || close == p + 1) {
            // A "%" that opens no name is text.
            put(buffer, size, &at, p, 1);
            ++p;
            continue;
        }
        uint32_t name_length = uint32_t(close - p - 1);
        int32_t n = plat_env_get(p + 1, name_length, os_name_equal_folded, nullptr, nullptr, 0);
        if (n < 0) {
            // Unset: the reference stays, and its closing "%" may open the next.
            put(buffer, size, &at, p, name_length + 1);
            p = close;
            continue;
        }
        if (buffer && uint64_t(at) + uint32_t(n) < size)
            plat_env_get(p + 1, name_length, os_name_equal_folded, nullptr, buffer + at, size - at);
        at += uint32_t(n);
        p = close + 1;
    }
    if (buffer && at < size)
        buffer[at] = '\0';
    return at;
}
