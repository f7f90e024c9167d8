// Time conversions on the file-time helpers of platform/file_times.h and
// the clocks of platform/clock.h. A count or file time is checked against
// the valid range before it is converted, so no conversion ever wraps.
#include "os/time_services.h"
#include "platform/file_times.h"
#include "platform/sleep.h"

namespace {

constexpr uint64_t filetime_limit = 1ull << 63;   // the first invalid file time
constexpr uint64_t ticks_per_ms = 10000;
constexpr int first_year = 1601, last_year = 30827;

bool leap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int days_in_month(int month0, int year)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return days[month0] + (month0 == 1 && leap(year));
}

// Whether the first six fields name a time of 1601-30827 as they stand.
bool fields_valid(const os_tm* t)
{
    if (t->year < first_year - 1900 || t->year > last_year - 1900 || t->month < 0 || t->month > 11)
        return false;
    return t->day >= 1 && t->day <= days_in_month(t->month, t->year + 1900) && t->hour >= 0 && t->hour <= 23 &&
           t->minute >= 0 && t->minute <= 59 && t->second >= 0 && t->second <= 59;
}

// Days from 1 January 1601 to the date (proleptic Gregorian).
int64_t days_since_1601(int year, int month0, int day)
{
    int64_t y = year - 1601;
    return y * 365 + y / 4 - y / 100 + y / 400 + os_day_of_year(day, month0 + 1, year);
}

// The local form of a valid UTC file time, when it is valid too.
bool to_local(uint64_t filetime, uint64_t* local)
{
    int32_t offset;
    if (!plat_utc_offset_at(plat_filetime_to_unix(filetime), &offset))
        return false;
    int64_t shifted;
    if (__builtin_add_overflow(int64_t(filetime), int64_t(offset) * int64_t(plat_filetime_per_second), &shifted) ||
        shifted < 0 || uint64_t(shifted) >= filetime_limit)
        return false;
    *local = uint64_t(shifted);
    return true;
}

// The nine fields of a file time taken as it is.
void fill(uint64_t filetime, os_tm* out)
{
    plat_civil_time c;
    plat_filetime_fields(filetime, &c);
    out->second = c.second;
    out->minute = c.minute;
    out->hour = c.hour;
    out->day = c.day;
    out->month = c.month - 1;
    out->year = c.year - 1900;
    out->weekday = c.weekday;
    out->yearday = os_day_of_year(c.day, c.month, c.year);
    out->daylight = -1;
}

} // namespace

int os_filetime_compare(uint64_t first, uint64_t second) { return first < second ? -1 : first > second ? 1 : 0; }

uint64_t* os_tm_to_filetime(const os_tm* local, uint64_t* filetime)
{
    int64_t seconds;
    if (!local || !filetime || !fields_valid(local) || !plat_unix_of_local(local, &seconds))
        return nullptr;
    // Before 1970, and by the zone's offset round 1601, a time can still
    // fall before the first file time.
    constexpr int64_t seconds_1601 = -int64_t(plat_filetime_unix_epoch / plat_filetime_per_second);
    if (seconds < seconds_1601)
        return nullptr;
    *filetime = plat_filetime_from_unix(seconds, 0);
    return filetime;
}

os_tm* os_filetime_to_tm(uint64_t filetime, os_tm* out)
{
    if (!out || filetime >= filetime_limit)
        return nullptr;
    uint64_t local;
    if (!to_local(filetime, &local))
        return nullptr;
    os_tm t;
    fill(local, &t);
    out->second = t.second;
    out->minute = t.minute;
    out->hour = t.hour;
    out->day = t.day;
    out->month = t.month;
    out->year = t.year;
    out->daylight = -1;
    return out;
}

int os_day_of_year(int day, int month, int year)
{
    static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    if (month < 1 || month > 12)
        return day - 1;
    return day + before[month - 1] - 1 + (month > 2 && leap(year));
}

uint64_t os_tm_to_ms(const os_tm* utc)
{
    if (!utc || !fields_valid(utc))
        return 0;
    int64_t days = days_since_1601(utc->year + 1900, utc->month, utc->day);
    int64_t seconds = days * 86400 + utc->hour * 3600 + utc->minute * 60 + utc->second;
    return uint64_t(seconds) * 1000u + os_ms_day_one;
}

int os_ms_to_tm(uint64_t count, os_tm* out, int utc)
{
    if (!out || count < os_ms_day_one || count > os_ms_last)
        return 0;
    uint64_t filetime = (count - os_ms_day_one) * ticks_per_ms;
    if (!utc) {
        if (!to_local(filetime, &filetime))
            return 0;
    }
    fill(filetime, out);
    return int(filetime / ticks_per_ms % 1000);
}

int os_local_time_tm(os_tm* out) { return os_ms_to_tm(os_now_ms(), out, 0); }

uint64_t os_now_ms()
{
    return uint64_t(plat_unix_now_ms()) + plat_filetime_unix_epoch / ticks_per_ms + os_ms_day_one;
}

uint64_t os_thread_cpu_ms() { return plat_thread_cpu_ms(); }

void os_nap(uint32_t, uint32_t tenths)
{
    if (tenths == 0)
        return;
    plat_sleep_ms(uint32_t((uint64_t(tenths) + 5) / 10));
}
