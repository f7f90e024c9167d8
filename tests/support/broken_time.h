// A broken-down time (os_tm) for tests, from a calendar year, a month of 1
// to 12 and the rest as written; only those six fields are set, over the
// bytes of `base`.
#pragma once
#include "os/time_services.h"

inline os_tm broken_time(int year, int month, int day, int hour, int minute, int second, os_tm base = {})
{
    base.year = year - 1900;
    base.month = month - 1;
    base.day = day;
    base.hour = hour;
    base.minute = minute;
    base.second = second;
    return base;
}
