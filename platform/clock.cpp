// Clocks over clock_gettime, local times over mktime (64-bit time_t).
#include "clock.h"
#include <time.h>

namespace {

uint64_t clock_ms(clockid_t id)
{
    timespec ts;
    if (clock_gettime(id, &ts) != 0)
        return 0;
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

} // namespace

uint64_t plat_tick_ms() { return clock_ms(CLOCK_MONOTONIC); }
uint64_t plat_since_boot_ms() { return clock_ms(CLOCK_BOOTTIME); }
uint64_t plat_thread_cpu_ms() { return clock_ms(CLOCK_THREAD_CPUTIME_ID); }

int64_t plat_unix_now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool plat_utc_offset_at(int64_t seconds, int32_t* offset)
{
    time_t t = time_t(seconds);
    struct tm local;
    if (!localtime_r(&t, &local))
        return false;
    *offset = int32_t(local.tm_gmtoff);
    return true;
}

bool plat_unix_of_local(const plat_broken_time* local, int64_t* seconds)
{
    static_assert(sizeof(time_t) == 8, "times past 2038 need a 64-bit time_t");
    struct tm t = {};
    t.tm_sec = local->second;
    t.tm_min = local->minute;
    t.tm_hour = local->hour;
    t.tm_mday = local->day;
    t.tm_mon = local->month;
    t.tm_year = local->year;
    t.tm_isdst = -1;
    // mktime's -1 is also one second before 1970: a weekday it leaves
    // unset tells the failure apart.
    t.tm_wday = -1;
    time_t answer = mktime(&t);
    if (answer == time_t(-1) && t.tm_wday == -1)
        return false;
    *seconds = int64_t(answer);
    return true;
}
