// File times, broken-down times and millisecond counts, in pinned time
// zones, and the clocks.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <time.h>
#include "os/process_services.h"
#include "os/time_services.h"
#include "platform/clock.h"
#include "platform/file_times.h"
#include "support/broken_time.h"
#include "support/pinned_variable.h"

namespace {

// The arguments are calendar numbers, with the full year and months from 1. The record that the
// tests read holds year - 1900 and month - 1, so 1969 and 12 become 69 and 11.
os_tm fields(int year, int month, int day, int hour, int minute, int second)
{
    os_tm t;
    memset(&t, 0x55, sizeof t);   // the six fields read must be the only ones used
    return broken_time(year, month, day, hour, minute, second, t);
}

// Each int field reads 0x77777777 afterwards. A field that still does was not written, and memcmp
// against a copy shows that a refused call changed nothing.
os_tm marked()
{
    os_tm t;
    memset(&t, 0x77, sizeof t);
    return t;
}

// Counts start one day before 1601-01-01, which is itself 86400000. The first day of 1970 comes
// 134774 days after that date, so its count is 134775 * 86400000.
constexpr uint64_t unix_epoch_count = 11644560000000ull;

} // namespace

TEST(DayOfYear, CountsFromZeroWithLeapYears)
{
    // 1 March tells the leap rule apart: 31 + 29 = 60 in 2000 and 1600, which 400 divides, but 31
    // + 28 = 59 in 1900 and 2100, which 100 divides and 400 does not.
    const struct {
        int day, month, year, answer;
    } cases[] = {
        {1, 3, 2000, 60},  {1, 3, 1900, 59},  {31, 12, 2000, 365}, {1, 1, 2001, 0},   {29, 2, 2024, 59},
        {1, 3, 2024, 60},  {1, 3, 2100, 59},  {31, 12, 1999, 364}, {28, 2, 2023, 58}, {1, 3, 1600, 60},
        {15, 7, 2023, 195},
    };
    for (const auto& c : cases)
        EXPECT_EQ(os_day_of_year(c.day, c.month, c.year), c.answer) << c.day << "." << c.month << "." << c.year;
}

TEST(MillisecondCounts, UtcFieldsAndCountsRoundTrip)
{
    // The date columns are calendar numbers, which the checks convert. Weekdays count from Sunday
    // as 0, so 1970-01-01, a Thursday, is 4. The first and last rows are the ends of the accepted
    // range.
    const struct {
        int year, month, day, hour, minute, second, ms;
        uint64_t count;
        int weekday, yearday;
    } cases[] = {
        {1601, 1, 1, 0, 0, 0, 0, 86400000ull, 1, 0},
        {1900, 3, 1, 0, 0, 0, 0, 9440668800000ull, 4, 59},
        {1970, 1, 1, 0, 0, 0, 0, unix_epoch_count, 4, 0},
        {2000, 2, 29, 12, 34, 56, 0, 12596387696000ull, 2, 59},
        {2024, 2, 29, 0, 0, 0, 999, 13353724800999ull, 4, 59},
        {2100, 12, 31, 23, 59, 59, 1, 15778540799001ull, 5, 364},
        {30828, 9, 14, 2, 48, 5, 477, os_ms_last, 4, 257},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        os_tm t = marked();
        // The milliseconds are the return value. A refused count answers 0 as well, so only the
        // fields prove that a row with 0 ms was converted.
        EXPECT_EQ(os_ms_to_tm(c.count, &t, 1), c.ms);
        EXPECT_EQ(t.year, c.year - 1900);
        EXPECT_EQ(t.month, c.month - 1);
        EXPECT_EQ(t.day, c.day);
        EXPECT_EQ(t.hour, c.hour);
        EXPECT_EQ(t.minute, c.minute);
        EXPECT_EQ(t.second, c.second);
        EXPECT_EQ(t.weekday, c.weekday);
        EXPECT_EQ(t.yearday, c.yearday);
        EXPECT_EQ(t.daylight, -1);
        // The two directions end at different times: a count may reach into September 30828, but
        // fields are accepted only through 30827, so the last row is not converted back. The way
        // back gives whole seconds, hence the added milliseconds.
        if (c.year <= 30827) {
            EXPECT_EQ(os_tm_to_ms(&t) + uint64_t(c.ms), c.count);
        }
    }
}

TEST(MillisecondCounts, CountsNoFileTimeHoldsAreRefusedAndLeaveTheRecord)
{
    pinned_zone zone("UTC");
    const uint64_t refused[] = {0, os_ms_day_one - 1, os_ms_last + 1, os_ms_last + 86400000ull, UINT64_MAX};
    for (uint64_t count : refused) {
        for (int utc : {0, 1}) {
            os_tm t = marked(), before = t;
            EXPECT_EQ(os_ms_to_tm(count, &t, utc), 0) << count;
            EXPECT_EQ(memcmp(&t, &before, sizeof t), 0) << count << " utc " << utc;
        }
    }
}

TEST(MillisecondCounts, FieldsOutsideTheValidTimesGiveZero)
{
    // Each row breaks a single limit and keeps the other fields valid: 2023 has no 29 February,
    // and second 60 is refused, so a leap second has no count.
    const os_tm refused[] = {
        fields(1600, 12, 31, 23, 59, 59), fields(30828, 1, 1, 0, 0, 0), fields(2023, 2, 29, 0, 0, 0),
        fields(2024, 13, 1, 0, 0, 0),     fields(2024, 0, 1, 0, 0, 0),  fields(2024, 4, 31, 0, 0, 0),
        fields(2024, 1, 0, 0, 0, 0),      fields(2024, 1, 1, 24, 0, 0), fields(2024, 1, 1, 0, 60, 0),
        fields(2024, 1, 1, 0, 0, 60),     fields(2024, 1, 1, -1, 0, 0),
    };
    for (const auto& t : refused)
        EXPECT_EQ(os_tm_to_ms(&t), 0u) << t.year + 1900 << "-" << t.month + 1 << "-" << t.day << " " << t.hour << ":"
                                       << t.minute << ":" << t.second;
    os_tm last = fields(30827, 12, 31, 23, 59, 59);
    EXPECT_EQ(os_tm_to_ms(&last), 922314988799000ull + os_ms_day_one);
}

TEST(MillisecondCounts, LocalTimeFollowsThepinned_zone)
{
    // The number in a POSIX zone string is what local time needs added to reach UTC, so EST5 is
    // five hours behind and JST-9 nine hours ahead.
    pinned_zone zone("EST5");
    os_tm t = marked();
    EXPECT_EQ(os_ms_to_tm(unix_epoch_count + 250, &t, 0), 250);
    os_tm expected = fields(1969, 12, 31, 19, 0, 0);
    EXPECT_EQ(t.year, expected.year);
    EXPECT_EQ(t.month, expected.month);
    EXPECT_EQ(t.day, 31);
    EXPECT_EQ(t.hour, 19);
    EXPECT_EQ(t.weekday, 3);
    EXPECT_EQ(t.yearday, 364);
    EXPECT_EQ(t.daylight, -1);

    // Five hours west, the first count is a local time before 1601, and the
    // last one is still a valid time.
    os_tm untouched = marked(), first = untouched;
    EXPECT_EQ(os_ms_to_tm(os_ms_day_one, &first, 0), 0);
    EXPECT_EQ(memcmp(&first, &untouched, sizeof first), 0);
    os_tm last = marked();
    EXPECT_EQ(os_ms_to_tm(os_ms_last, &last, 0), 477);
    EXPECT_EQ(last.hour, 21);
    EXPECT_EQ(last.day, 13);
}

TEST(MillisecondCounts, EastOfGreenwichTheLastCountHasNoLocalTime)
{
    pinned_zone zone("JST-9");
    os_tm t = marked(), before = t;
    // Nine hours on from the last count is past the range, so the call is refused although the
    // same count is valid in UTC.
    EXPECT_EQ(os_ms_to_tm(os_ms_last, &t, 0), 0);
    EXPECT_EQ(memcmp(&t, &before, sizeof t), 0);
    // This 0 is the millisecond part of a converted time; hour 9 shows that it is not a refusal.
    EXPECT_EQ(os_ms_to_tm(os_ms_day_one, &t, 0), 0);
    EXPECT_EQ(t.hour, 9);
    EXPECT_EQ(t.year, 1601 - 1900);
}

TEST(MillisecondCounts, SummerTimeIsAppliedButTheFlagStaysUnknown)
{
    pinned_zone zone("EST5EDT,M3.2.0,M11.1.0");
    os_tm t = marked();
    // 2024-07-01 12:00 UTC is 08:00 summer time.
    ASSERT_EQ(os_ms_to_tm(13364395200000ull, &t, 0), 0);
    // 12:00 less five hours plus the summer hour is 8; without the rule in the zone string it
    // would be 7.
    EXPECT_EQ(t.hour, 8);
    EXPECT_EQ(t.daylight, -1);
}

TEST(FileTimes, LocalFieldsBecomeUtcFileTimes)
{
    // File times count 100 ns units from 1601-01-01 itself, without the extra day of the
    // millisecond counts. A file time of 0 is therefore a valid answer in UTC, while the same
    // fields in JST-9 lie nine hours before the first file time.
    const struct {
        const char* zone;
        os_tm local;
        bool valid;
        uint64_t filetime;
    } cases[] = {
        {"UTC", fields(1970, 1, 1, 0, 0, 0), true, plat_filetime_unix_epoch},
        {"EST5", fields(1970, 1, 1, 0, 0, 0), true, plat_filetime_unix_epoch + 5 * 3600 * plat_filetime_per_second},
        {"UTC", fields(1601, 1, 1, 0, 0, 0), true, 0},
        {"EST5", fields(1601, 1, 1, 0, 0, 0), true, 5 * 3600 * plat_filetime_per_second},
        {"JST-9", fields(1601, 1, 1, 0, 0, 0), false, 0},
        {"UTC", fields(2024, 2, 30, 0, 0, 0), false, 0},
        {"UTC", fields(30828, 1, 1, 0, 0, 0), false, 0},
        {"UTC", fields(30827, 12, 31, 23, 59, 59), true, 922314988799000ull * 10000ull},
    };
    for (const auto& c : cases) {
        pinned_zone zone(c.zone);
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.local.year + 1900));
        uint64_t out = 12345;
        uint64_t* answer = os_tm_to_filetime(&c.local, &out);
        if (!c.valid) {
            EXPECT_EQ(answer, nullptr);
            EXPECT_EQ(out, 12345u);
        } else {
            EXPECT_EQ(answer, &out);
            EXPECT_EQ(out, c.filetime);
        }
    }
}

TEST(FileTimes, UtcFileTimesBecomeLocalFieldsAndTheRestIsLeft)
{
    pinned_zone zone("EST5");
    os_tm t = marked();
    uint64_t filetime = plat_filetime_unix_epoch + 1234 * plat_filetime_per_second / 1000;
    ASSERT_EQ(os_filetime_to_tm(filetime, &t), &t);
    EXPECT_EQ(t.year, 69);
    EXPECT_EQ(t.month, 11);
    EXPECT_EQ(t.day, 31);
    EXPECT_EQ(t.hour, 19);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 1);
    EXPECT_EQ(t.daylight, -1);
    EXPECT_EQ(t.weekday, 0x77777777) << "only the first six fields and the flag are written";
    EXPECT_EQ(t.yearday, 0x77777777);

    const uint64_t refused[] = {0, 1ull << 63, UINT64_MAX};
    for (uint64_t f : refused) {
        os_tm r = marked(), before = r;
        EXPECT_EQ(os_filetime_to_tm(f, &r), nullptr) << f;
        EXPECT_EQ(memcmp(&r, &before, sizeof r), 0);
    }
}

TEST(FileTimes, CompareIsUnsigned)
{
    // A signed comparison would take 1ull << 63 and UINT64_MAX as negative and turn the last two
    // answers around.
    const struct {
        uint64_t a, b;
        int answer;
    } cases[] = {{1, 2, -1}, {2, 1, 1}, {7, 7, 0}, {1ull << 63, 1, 1}, {0, UINT64_MAX, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(os_filetime_compare(c.a, c.b), c.answer) << c.a << " " << c.b;
}

TEST(Clocks, NowIsTheWallClockAsACount)
{
    // Dividing 100 ns units by 10000 gives milliseconds. The count must fall between two readings
    // of the wall clock, which holds as long as the clock is not set back meanwhile.
    uint64_t before = plat_filetime_now() / 10000 + os_ms_day_one;
    uint64_t now = os_now_ms();
    uint64_t after = plat_filetime_now() / 10000 + os_ms_day_one;
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

TEST(Clocks, LocalTimeNowCarriesTheBiasOfTheZone)
{
    // The bias is UTC - local: +5 hours in EST5, its offset -300 minutes.
    pinned_zone zone("EST5");
    uint64_t utc = os_now_ms();
    os_tm t = marked();
    // The milliseconds are added back below because os_tm_to_ms gives whole seconds. Without them
    // the bias could come out up to 999 ms too large and break the upper bound.
    int ms = os_local_time_tm(&t);
    uint64_t local = os_tm_to_ms(&t);
    ASSERT_NE(local, 0u);
    int64_t bias = int64_t(utc) - int64_t(local + uint64_t(ms));
    EXPECT_LE(bias, 18000000);
    EXPECT_GT(bias, 18000000 - 2000) << "the local time is read just after the UTC count";
    EXPECT_EQ(t.daylight, -1);
    EXPECT_EQ(t.yearday, os_day_of_year(t.day, t.month + 1, t.year + 1900));
    int32_t minutes = 0;
    EXPECT_EQ(os_tz_offset(&minutes), 0u);
    EXPECT_EQ(minutes, -300);
}

TEST(Clocks, SinceBootIsNeverBehindTheMonotonicTick)
{
    // The tick is read first, so time passing between the two calls can only raise the second
    // value.
    uint64_t tick = plat_tick_ms();
    uint64_t boot = plat_since_boot_ms();
    EXPECT_GE(boot, tick);
    EXPECT_GT(boot, 0u);
}

TEST(Clocks, ThreadTimeCountsWorkNotSleep)
{
    uint64_t start = os_thread_cpu_ms();
    os_nap(0, 300);   // 30 ms asleep
    uint64_t after_sleep = os_thread_cpu_ms();
    EXPECT_LT(after_sleep - start, 15u);
    // Work until the thread has used 20 ms, however busy the machine is.
    volatile uint64_t sink = 0;
    // Ten seconds end the loop if the thread time does not advance, and the check after it then
    // fails instead of the test hanging.
    uint64_t give_up = plat_tick_ms() + 10000;
    while (os_thread_cpu_ms() - after_sleep < 20 && plat_tick_ms() < give_up)
        for (int i = 0; i < 10000; ++i)
            sink = sink + 1;
    EXPECT_GE(os_thread_cpu_ms() - after_sleep, 20u);
}

TEST(Clocks, NapRoundsTenthsToMilliseconds)
{
    uint64_t start = plat_tick_ms();
    for (int i = 0; i < 100000; ++i)
        os_nap(0, 0);
    EXPECT_LT(plat_tick_ms() - start, 200u) << "a count of 0 returns at once";

    timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    os_nap(0, 14);
    clock_gettime(CLOCK_MONOTONIC, &b);
    int64_t us = (b.tv_sec - a.tv_sec) * 1000000 + (b.tv_nsec - a.tv_nsec) / 1000;
    EXPECT_GE(us, 900) << "14 tenths sleep 1 ms";
    EXPECT_LT(us, 100000);

    start = plat_tick_ms();
    // 195 tenths are 19.5 ms and round up, where 14 tenths round down. The tick counts whole
    // milliseconds, so the check allows one less.
    os_nap(0, 195);   // 20 ms
    EXPECT_GE(plat_tick_ms() - start, 19u);
}
