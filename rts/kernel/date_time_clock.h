// The simulated clock: a date and a time that a program sets so that later
// date and time requests see them, fixed or running on from the real clock.
// One process-wide record behind one monitor, made by the start-up step and
// destroyed by the tidy step; before it exists no locking is done.
//
// Every field read from a caller is read as unsigned, and a date is only
// taken for the years 1601-9999, so no form of it is ever wider than its
// four digits.
#pragma once
#include <stdint.h>
#include "os/time_services.h"
#include "tarnrun/tarnrun.h"

struct rwlock;

enum : uint32_t {
    rt_clock_date_set = 0x1,
    rt_clock_time_set = 0x2,
    rt_clock_date_runs = 0x4,    // the set date advances at each real midnight
    rt_clock_time_runs = 0x8,    // the set time keeps its offset from the real clock
    rt_clock_flag_mask = 0xF,
    rt_clock_first_year = 1601,
    rt_clock_last_year = 9999,
};

// What the clock takes from the system; tests put fakes in its place.
struct rt_clock_services {
    uint64_t (*now_ms)();          // the UTC millisecond count now (os_now_ms)
    uint64_t (*since_boot_ms)();   // milliseconds since the system started
    // The zone's offset (seconds east) at a moment in seconds since 1970;
    // false when the platform cannot say (plat_utc_offset_at).
    bool (*utc_offset_at)(int64_t seconds, int32_t* offset);
};
extern rt_clock_services rt_clock_system;

// The zone's offset from UTC (local - UTC) in minutes at a millisecond
// count; false when the platform cannot say.
bool rt_clock_utc_offset(uint64_t count, int32_t* minutes);

// Days since 1 January 1601 (day 0, a Monday) of a date, month 1-12.
int64_t rt_clock_day_number(int year, int month, int day);
// Whether the year, month (1-12) and day name a date of 1601-9999.
bool rt_clock_date_valid(uint32_t year, uint32_t month, uint32_t day);

// Whether a simulated date or time is in force.
bool rt_clock_in_force();

// Sets the simulated clock (the checks and answers of CBL_SET_DATETIME:
// 0, or rts_error_bad_argument with nothing changed), then sends message
// rt_message_datetime_set with the new flags and record to its handlers.
int rt_clock_set(uint32_t flags, const tarnrun_datetime_record* record);
// The simulated clock's flags and record, the year as a full year.
void rt_clock_get(uint32_t* flags, tarnrun_datetime_record* record);

// Replaces the fields of a real broken-down time (taken at `now`, the
// count it was made from) by the simulated ones: a set date gives the
// year, month, day, weekday and day of the year, first advancing a running
// date by the real local midnights passed since the last request (or
// stepping it back when the real clock went back); a set time gives the hour, minute,
// second and *hundredths. Unset parts keep the real fields.
void rt_clock_apply(os_tm* t, int* hundredths, uint64_t now);

// The start-up and tidy steps: the monitor made, then destroyed with the
// simulated settings cleared. The tidy step is harmless without the first.
void rt_date_time_start();
void rt_date_time_stop();
// The monitor's word, for tests (null before the start-up step).
rwlock* rt_clock_lock_word();
