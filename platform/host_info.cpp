/*
 * Reads the host name and the telephone prefix of the environment's locale, leaving the process
 * locale alone.
 */
#include "host_info.h"
#include <langinfo.h>
#include <locale.h>
#include <string.h>
#include <unistd.h>

bool plat_host_name(char* buffer, size_t size)
{
    if (!buffer || size == 0 || gethostname(buffer, size) != 0)
        return false;
    return memchr(buffer, '\0', size) != nullptr;   // a cut name has no NUL
}

uint32_t plat_country_code()
{
    locale_t loc = newlocale(LC_TELEPHONE_MASK, "", nullptr);
    if (!loc)
        return 0;
    const char* prefix = nl_langinfo_l(_NL_TELEPHONE_INT_PREFIX, loc);
    uint32_t code = 0;
    // The bound keeps code below 1000000, so a long prefix cannot overflow it.
    for (const char* p = prefix; p && *p >= '0' && *p <= '9' && code < 100000; ++p)
        code = code * 10 + uint32_t(*p - '0');
    // The prefix belongs to loc, so loc is freed only after the digits are read.
    freelocale(loc);
    return code;
}
