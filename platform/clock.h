// Clocks and the local time zone: the monotonic tick that every time-out
// counts in, the wall clock, the time since the system started, the
// calling thread's processor time, and local times made into moments.
#pragma once
#include <stdint.h>

// The run-time's own broken-down time, nine ints in the order of the C
// library's tm (glibc's tm has extra fields, so it is never handed out).
struct plat_broken_time {
    int32_t second;    // 0-59
    int32_t minute;    // 0-59
    int32_t hour;      // 0-23
    int32_t day;       // day of the month, 1-31
    int32_t month;     // 0-11
    int32_t year;      // years since 1900
    int32_t weekday;   // 0 Sunday
    int32_t yearday;   // 0-365
    int32_t daylight;  // > 0 summer time, 0 not, < 0 unknown
};
static_assert(sizeof(plat_broken_time) == 36, "nine ints");

// Milliseconds of the monotonic clock.
uint64_t plat_tick_ms();
// Milliseconds since 1 January 1970 UTC by the wall clock (CLOCK_REALTIME).
int64_t plat_unix_now_ms();
// Milliseconds since the system started, counting time suspended
// (CLOCK_BOOTTIME).
uint64_t plat_since_boot_ms();
// Processor time (kernel and user) of the calling thread in milliseconds.
uint64_t plat_thread_cpu_ms();

// The local zone's offset from UTC (seconds east) at a moment given in
// seconds since 1970 (localtime_r); false when the C library cannot say.
bool plat_utc_offset_at(int64_t seconds, int32_t* offset);
// Seconds since 1970 of the local time in the first six fields of `local`
// (mktime, the zone deciding summer time); false when the C library cannot
// place it. Fields out of their ranges carry into the next, as mktime does.
bool plat_unix_of_local(const plat_broken_time* local, int64_t* seconds);
