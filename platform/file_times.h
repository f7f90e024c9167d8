// File times: counts of 100-nanosecond intervals since 1 January 1601
// (UTC unless said otherwise), their local form, DOS dates and times, and
// the broken-down local time of a moment.
#pragma once
#include <stdint.h>

// Our own broken-down time: glibc's struct tm has extra fields.
struct plat_civil_time {
    int32_t year;       // e.g. 2024
    int32_t month;      // 1-12
    int32_t day;        // 1-31
    int32_t hour, minute, second;
    int32_t weekday;    // 0 Sunday
    int32_t nanosecond;
};

enum : uint64_t {
    plat_filetime_per_second = 10000000,
    plat_filetime_unix_epoch = 116444736000000000ull,   // 1 January 1970 as a file time
};

uint64_t plat_filetime_from_unix(int64_t seconds, uint32_t nanoseconds);
// Seconds since 1970 (rounded down) of a file time.
int64_t plat_filetime_to_unix(uint64_t filetime);
// The file time shifted by the local time zone's offset at that moment.
uint64_t plat_filetime_to_local(uint64_t filetime);
// The file time now (UTC).
uint64_t plat_filetime_now();

// The calendar fields of a file time taken as it is (no zone applied).
void plat_filetime_fields(uint64_t filetime, plat_civil_time* out);
// The local time now.
void plat_local_time_now(plat_civil_time* out);

// The DOS date ((year - 1980) << 9 | month << 5 | day) and time (hour << 11
// | minute << 5 | second / 2) of a file time taken as it is; false for a
// year outside 1980-2107.
bool plat_dos_date_time(uint64_t filetime, uint16_t* date, uint16_t* time);
