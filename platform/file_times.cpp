// File times over the system clock and the C library's time zone.
#include "platform/file_times.h"
#include <time.h>

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(int64_t days, int32_t* year, int32_t* month, int32_t* day)
{
    // Day 0 becomes 1 March of year 0, so a leap day falls at the end of a counted year. Input 0
    // gives 719468: era 4, doe 135080, yoe 369, doy 306, mp 10, hence 1 January, and the year is
    // 369 + 1600 + 1 = 1970.
    days += 719468;
    // Rounds down for negative days too, which keeps doe within 0 to 146096.
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t doe = days - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    *year = int32_t(yoe + era * 400 + (m <= 2));
    *month = int32_t(m);
    *day = int32_t(d);
}

// Division that rounds down, where C++ rounds toward zero: floor_div(-1, 86400) is -1, not 0, so a
// second before 1970 lands in the previous day with in_day 86399.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

} // namespace

uint64_t plat_filetime_from_unix(int64_t seconds, uint32_t nanoseconds)
{
    return uint64_t(seconds * int64_t(plat_filetime_per_second) + nanoseconds / 100) + plat_filetime_unix_epoch;
}

int64_t plat_filetime_to_unix(uint64_t filetime)
{
    // The unsigned difference wraps for times before 1970 and the cast makes it negative: file
    // time 0 gives -11644473600.
    return floor_div(int64_t(filetime - plat_filetime_unix_epoch), int64_t(plat_filetime_per_second));
}

uint64_t plat_filetime_to_local(uint64_t filetime)
{
    time_t t = time_t(plat_filetime_to_unix(filetime));
    struct tm local;
    // A moment the C library cannot break down comes back unshifted.
    if (!localtime_r(&t, &local))
        return filetime;
    return uint64_t(int64_t(filetime) + int64_t(local.tm_gmtoff) * int64_t(plat_filetime_per_second));
}

uint64_t plat_filetime_now()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return plat_filetime_from_unix(int64_t(ts.tv_sec), uint32_t(ts.tv_nsec));
}

void plat_filetime_fields(uint64_t filetime, plat_civil_time* out)
{
    int64_t ticks = int64_t(filetime - plat_filetime_unix_epoch);
    int64_t seconds = floor_div(ticks, int64_t(plat_filetime_per_second));
    int64_t days = floor_div(seconds, 86400);
    int64_t in_day = seconds - days * 86400;
    civil_from_days(days, &out->year, &out->month, &out->day);
    out->hour = int32_t(in_day / 3600);
    out->minute = int32_t(in_day / 60 % 60);
    out->second = int32_t(in_day % 60);
    out->weekday = int32_t((days % 7 + 11) % 7);   // 1970-01-01 was a Thursday
    // The ticks left over are 0 to 9999999, so this is a multiple of 100 below one second.
    out->nanosecond = int32_t((ticks - seconds * int64_t(plat_filetime_per_second)) * 100);
}

void plat_local_time_now(plat_civil_time* out)
{
    plat_filetime_fields(plat_filetime_to_local(plat_filetime_now()), out);
}

bool plat_dos_date_time(uint64_t filetime, uint16_t* date, uint16_t* time)
{
    plat_civil_time c;
    plat_filetime_fields(filetime, &c);
    // The year has seven bits, so 1980 + 127 = 2107 is the last that fits; on failure neither
    // output is written.
    if (c.year < 1980 || c.year > 2107)
        return false;
    *date = uint16_t((c.year - 1980) << 9 | c.month << 5 | c.day);
    *time = uint16_t(c.hour << 11 | c.minute << 5 | c.second / 2);
    return true;
}
