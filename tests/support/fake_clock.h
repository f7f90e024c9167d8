// The real clock of the date and time services under a test's control: a
// pinned time zone, the current count and the time since start-up set by
// the test, and the simulated clock cleared before and after.
#pragma once
#include <stdint.h>
#include <stdlib.h>
#include <time.h>
#include <string>
#include "kernel/date_time_clock.h"
#include "os/time_services.h"
#include "platform/clock.h"
#include "support/broken_time.h"
#include "support/pinned_variable.h"

// The millisecond count of a UTC time.
inline uint64_t utc_count(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    os_tm t = broken_time(year, month, day, hour, minute, second);
    return os_tm_to_ms(&t) + uint64_t(ms);
}

// Puts the test's clock in place of the real one for one scope.
struct fake_clock {
    static inline uint64_t now = 0, since_boot = 0;
    static inline bool zone_unknown = false;   // the platform cannot say the zone's offset
    rt_clock_services saved = rt_clock_system;

    fake_clock()
    {
        zone_unknown = false;
        rt_clock_system = {[] { return now; }, [] { return since_boot; },
                           [](int64_t seconds, int32_t* offset) {
                               return !zone_unknown && plat_utc_offset_at(seconds, offset);
                           }};
        rt_clock_set(0, nullptr);
    }
    ~fake_clock()
    {
        rt_clock_set(0, nullptr);
        rt_clock_system = saved;
    }
    fake_clock(const fake_clock&) = delete;
    fake_clock& operator=(const fake_clock&) = delete;
};
