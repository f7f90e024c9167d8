// Time services of the OS layer: file times, broken-down times and
// millisecond counts converted into one another, and the clocks.
//
// A millisecond count is a file time (100-nanosecond units since 1 January
// 1601 UTC) divided by 10000, plus 86400000: its day number (count /
// 86400000) of 1 January 1601 is 1, COBOL's day 1 of integer dates. A file
// time is only valid below 2^63 (up to 14 September 30828): a count or a
// time beyond that, or before 1601, is one the conversions refuse.
#pragma once
#include <stdint.h>
#include "platform/clock.h"
#include "tarnrun/export.h"

// Seconds, minutes, hours, day of the month (1-31), month (0-11), years
// since 1900, weekday (0 Sunday), day of the year (0-365), daylight flag;
// this layer always writes -1 into the daylight flag.
using os_tm = plat_broken_time;

enum : uint64_t {
    os_ms_per_day = 86400000,
    os_ms_day_one = os_ms_per_day,                 // the count of 1601-01-01 00:00 UTC
    os_ms_last = 922337203685477ull + os_ms_day_one,   // the count of the last valid file time
};

// -1, 0 or 1 as the first file time is earlier than, equal to or later
// than the second.
int os_filetime_compare(uint64_t first, uint64_t second);
// The UTC file time of the local time in the first six fields (milliseconds
// 0) in *filetime: answers filetime, or null when the fields name no valid
// local time between 1601 and 30827 (nothing is written then).
uint64_t* os_tm_to_filetime(const os_tm* local, uint64_t* filetime);
// The local time of a UTC file time in the first six fields of *out, and
// -1 in its daylight flag; the other fields are left as they are. Answers
// out, or null when the file time or its local form is not valid.
os_tm* os_filetime_to_tm(uint64_t filetime, os_tm* out);

// The day of the year counted from 0 of a date (month 1-12).
int os_day_of_year(int day, int month, int year);

// The millisecond count of the UTC time in the first six fields; 0 (never
// a valid count) when the fields name no valid time between 1601 and 30827.
uint64_t os_tm_to_ms(const os_tm* utc);
// Fills all nine fields of *out from a millisecond count, converted to
// local time first unless `utc` is set; answers the milliseconds within the
// second. A count outside 86400000..os_ms_last, or whose local time falls
// outside the valid file times, answers 0 and leaves *out as it was (a
// caller that must tell this from a whole second sets out->day to 0 first:
// a filled record never has day 0).
int os_ms_to_tm(uint64_t count, os_tm* out, int utc);

extern "C" {
// The current local time in all nine fields of *out (ordinal 791); answers
// the milliseconds within the second.
TARNRUN_EXPORT int os_local_time_tm(os_tm* out);
}

// The current UTC time as a millisecond count.
uint64_t os_now_ms();
// Kernel plus user time of the calling thread in milliseconds.
uint64_t os_thread_cpu_ms();
// Sleeps (tenths + 5) / 10 milliseconds; 0 returns at once. The first word
// is not read.
void os_nap(uint32_t unused, uint32_t tenths);
