/*
 * Sorts errno values into the library's few failure kinds, and reads the calling thread's own
 * errno.
 */
#include "platform/system_errors.h"
#include <errno.h>

plat_failure_kind plat_failure_of(int system_error)
{
    switch (system_error) {
    case EAGAIN:
        return plat_failure_resources_short;
    case EINVAL:
        return plat_failure_bad_argument;
    default:
        return plat_failure_other;
    }
}

int plat_last_system_error() { return errno; }
