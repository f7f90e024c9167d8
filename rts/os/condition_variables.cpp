#include "os/condition_variables.h"
#include "platform/clock.h"

int os_cond_init(os_cond* cv)
{
    plat_cond_init(&cv->cond);
    cv->valid = os_cond_valid;
    return 0;
}

int os_cond_dispose(os_cond* cv)
{
    if (cv->valid != os_cond_valid)
        return os_cond_not_initialised;
    cv->valid = 0;
    return 0;
}

int os_cond_wake_one(os_cond* cv)
{
    if (cv->valid != os_cond_valid)
        return os_cond_not_initialised;
    plat_cond_wake_one(&cv->cond);
    return 0;
}

int os_cond_wake_all(os_cond* cv)
{
    if (cv->valid != os_cond_valid)
        return os_cond_not_initialised;
    plat_cond_wake_all(&cv->cond);
    return 0;
}

int os_cond_timed_wait(os_cond* cv, plat_lock* held, uint32_t, const uint64_t* deadline)
{
    if (cv->valid != os_cond_valid)
        return os_cond_not_initialised;
    int64_t timeout = -1;
    if (deadline) {
        uint64_t now = plat_tick_ms();
        timeout = *deadline > now ? int64_t(*deadline - now) : 0;
    }
    switch (plat_cond_wait(&cv->cond, held, timeout)) {
    case plat_wait_woken:
        return 0;
    case plat_wait_timeout:
        return os_cond_timed_out;
    default:
        return os_cond_failed;
    }
}
