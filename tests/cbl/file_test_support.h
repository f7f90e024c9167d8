// What the file-routine tests share: a local date and time as a time, a
// file's times set to one, and an environment variable set for one scope.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <string>
#include <utility>
#include "iface/environment.h"
#include "platform/environment.h"
#include "tarnrun/tarnrun.h"

namespace file_test {

// Month 1 to 12; daylight saving time as the zone has it on that date.
inline time_t local_time(int year, int month, int day, int hour, int minute, int second)
{
    struct tm when = {};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    when.tm_isdst = -1;
    return mktime(&when);
}

// Sets a file's access and modification times; utimensat's answer.
inline int file_times_set(const std::string& path, time_t when)
{
    struct timespec times[2] = {{when, 0}, {when, 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Set through cobputenv; at the end of its scope unset and the environment
// read again.
struct variable {
    std::string name;
    variable(std::string n, const std::string& value) : name(std::move(n))
    {
        EXPECT_EQ(cobputenv((name + "=" + value).c_str()), 0);
    }
    ~variable()
    {
        plat_env_unset(name.c_str());
        cobrescanenv();
    }
};

} // namespace file_test
