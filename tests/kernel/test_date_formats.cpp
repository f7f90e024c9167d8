// The forms of the current date and time, in pinned time zones with the
// real clock set by the test, with and without the simulated clock.
#include <gtest/gtest.h>
#include <string.h>
#include <atomic>
#include <string>
#include <thread>
#include "kernel/date_formats.h"
#include "support/fake_clock.h"

namespace {

// The form of a code as text, the buffer marked first; "(untouched)" when
// nothing was written.
std::string form(uint32_t code, uint32_t* answer = nullptr)
{
    // The buffer starts full of '#', which serves two checks: whether anything was written, and
    // whether anything was written past the end. The longest text in these tests is 21 characters
    // plus its NUL, so untouched bytes remain behind it.
    char buffer[40];
    memset(buffer, '#', sizeof buffer);
    uint32_t a = rt_date_format(code, buffer);
    if (answer)
        *answer = a;
    // Only the first byte is looked at. This works because no expected form begins with '#'.
    if (buffer[0] == '#')
        return "(untouched)";
    // For code 8 the text is "1": byte 0 holds the digit, byte 1 the NUL, and byte 2 must still be
    // '#'.
    EXPECT_EQ(buffer[strlen(buffer) + 1], '#') << "one NUL and nothing after it, code " << code;
    return buffer;
}

class DateFormats : public ::testing::Test {
  protected:
    // A POSIX zone string counts hours west of Greenwich, so "EST5" is UTC-5. It names no summer
    // time, so the offset is the same on every date used here.
    pinned_zone zone{"EST5"};
    fake_clock clock;
};

} // namespace

TEST_F(DateFormats, EachFormIsByteExact)
{
    // Monday 4 March 2024, 10:06:07.089 in EST (15:06:07.089 UTC).
    fake_clock::now = utc_count(2024, 3, 4, 15, 6, 7, 89);
    // The 89 milliseconds show as 08 hundredths: they are cut, not rounded to 09. The day of the
    // year is 31 + 29 + 4 = 64. Codes 28 and 29 are the date of code 22 or 23 followed by the time
    // of code 2, and 256 adds the zone to code 28.
    struct { uint32_t code; const char* want; } cases[] = {
        {1, "240304"},
        {2, "10060708"},
        {3, "24064"},
        {7, "03/04/24"},
        {8, "1"},
        {22, "20240304"},
        {23, "2024064"},
        {28, "2024030410060708"},
        {29, "202406410060708"},
        {256, "2024030410060708-0500"},
        {rt_date_utc | 2, "15060708"},
        {rt_date_utc | 28, "2024030415060708"},
        {rt_date_utc | 256, "2024030415060708+0000"},
    };
    for (auto& c : cases) {
        uint32_t answer = 0;
        EXPECT_EQ(form(c.code, &answer), c.want) << "code " << std::hex << c.code;
        EXPECT_EQ(answer, 1u) << "code " << std::hex << c.code;
    }
}

TEST_F(DateFormats, TheLocalDateFollowsTheZone)
{
    // 03:30 UTC on Monday 11 March is still Sunday the 10th in EST.
    fake_clock::now = utc_count(2024, 3, 11, 3, 30, 0);
    EXPECT_EQ(form(22), "20240310");
    // Sunday is 7, not 0. The weekday must come from the local date, since the same instant gives
    // 1 for UTC.
    EXPECT_EQ(form(8), "7");
    EXPECT_EQ(form(rt_date_utc | 8), "1");
    // 31 + 29 + 10 = 70, the day of the year of the local date, not of the 11th.
    EXPECT_EQ(form(3), "24070");
}

TEST_F(DateFormats, TheZoneOfCurrentDateHasItsSignHoursAndMinutes)
{
    fake_clock::now = utc_count(2024, 1, 15, 12, 0, 0);
    // The sign in the zone string is the reverse of the printed one: "CET-1" lies east of
    // Greenwich and prints +0100, "NST3:30" lies west and prints -0330.
    struct { const char* zone; const char* tail; } cases[] = {
        {"EST5", "-0500"}, {"UTC0", "+0000"}, {"CET-1", "+0100"}, {"IST-5:30", "+0530"}, {"NST3:30", "-0330"},
    };
    for (auto& c : cases) {
        pinned_zone z(c.zone);
        std::string text = form(256);
        // Sixteen digits of date and time, then a sign and four digits, make 21. The check must
        // stop the test on failure, because substr(16) throws on a shorter text such as
        // "(untouched)".
        ASSERT_EQ(text.size(), 21u) << c.zone;
        EXPECT_EQ(text.substr(16), c.tail) << c.zone;
    }
}

TEST_F(DateFormats, CodesWithoutTextAnswerTheirValue)
{
    fake_clock::now = utc_count(2024, 3, 4, 15, 6, 7, 89);
    uint32_t answer = 0;
    EXPECT_EQ(form(257, &answer), "(untouched)");
    // The shift binds before the "or", so the year fills the low 16 bits and the 7 sits above it:
    // 7 * 65536 + 2024 = 460776.
    EXPECT_EQ(answer, 2024u | 7u << 16);
    EXPECT_EQ(form(259, &answer), "(untouched)");
    // Milliseconds since local midnight: 36367 seconds and 89 ms give 36367089. Here the
    // milliseconds are kept whole, unlike the hundredths of the text forms.
    EXPECT_EQ(answer, uint32_t((10 * 3600 + 6 * 60 + 7) * 1000 + 89));
    // Codes 257 and 259 need no buffer. With null they still answer their value, where the text
    // codes answer 0.
    EXPECT_EQ(rt_date_format(257, nullptr), 2024u | 7u << 16);
    EXPECT_EQ(rt_date_format(rt_date_utc | 259, nullptr), uint32_t((15 * 3600 + 6 * 60 + 7) * 1000 + 89));
}

TEST_F(DateFormats, UnknownCodesWriteNothingAndNullBuffersAnswerZero)
{
    fake_clock::now = utc_count(2024, 3, 4, 15, 6, 7);
    for (uint32_t code : {0u, 4u, 9u, 30u, 255u, 258u, 260u, 0x10000u | 99u}) {
        uint32_t answer = 0;
        EXPECT_EQ(form(code, &answer), "(untouched)") << code;
        // An answer of 1 does not prove that text was written: an unknown code gives it too, as
        // long as there is a buffer.
        EXPECT_EQ(answer, 1u) << code;
    }
    for (uint32_t code : {1u, 22u, 256u, 99u})
        EXPECT_EQ(rt_date_format(code, nullptr), 0u) << code;
}

TEST_F(DateFormats, ATimeTheConversionsRefuseFormatsNothing)
{
    fake_clock::now = 5;   // before 1 January 1601
    EXPECT_EQ(form(22), "(untouched)");
    EXPECT_EQ(rt_date_format(22, nullptr), 0u);
    // The answer of 0 tells a refused time from an unknown code, which answers 1, and the old
    // contents show that not even a first part of the form was stored.
    char buffer[40] = "kept";
    EXPECT_EQ(rt_date_format(28, buffer), 0u);
    EXPECT_STREQ(buffer, "kept");
}

TEST_F(DateFormats, ASimulatedDateAndTimeReplaceTheRealFields)
{
    fake_clock::now = utc_count(2024, 3, 4, 15, 6, 7, 89);
    tarnrun_datetime_record r = {2000, 2, 29, 23, 59, 58, 42};
    ASSERT_EQ(rt_clock_set(rt_clock_date_set | rt_clock_time_set, &r), 0);
    EXPECT_EQ(form(28), "2000022923595842");
    // 31 + 29 = 60: the day of the year is worked out from the simulated date, as is the weekday
    // below.
    EXPECT_EQ(form(23), "2000060");
    EXPECT_EQ(form(8), "2");    // a Tuesday
    EXPECT_EQ(form(256), "2000022923595842-0500");   // the real zone
    uint32_t answer = 0;
    form(259, &answer);
    // The record counts hundredths and the answer milliseconds, so 42 becomes 420: 86398 seconds
    // give 86398420.
    EXPECT_EQ(answer, uint32_t((23 * 3600 + 59 * 60 + 58) * 1000 + 420));

    // Only the date: the time stays real.
    ASSERT_EQ(rt_clock_set(rt_clock_date_set, &r), 0);
    // Each set replaces the whole request. The simulated time of the set before is dropped, not
    // kept beside the new date.
    EXPECT_EQ(form(28), "2000022910060708");
    // Only the time: the date stays real.
    ASSERT_EQ(rt_clock_set(rt_clock_time_set, &r), 0);
    EXPECT_EQ(form(28), "2024030423595842");
}

TEST_F(DateFormats, AFixedTimeStaysAndKeepsItsHundredths)
{
    fake_clock::now = utc_count(2024, 3, 4, 15, 6, 7, 89);
    tarnrun_datetime_record r = {0, 0, 0, 8, 30, 15, 7};
    ASSERT_EQ(rt_clock_set(rt_clock_time_set, &r), 0);
    EXPECT_EQ(form(2), "08301507");
    // The real clock moves by an hour and 555 ms, so a leak of either its hours or its hundredths
    // would change the text.
    fake_clock::now += 3600 * 1000 + 555;
    EXPECT_EQ(form(2), "08301507");
}

TEST_F(DateFormats, ARunningTimeKeepsItsOffsetFromTheRealClock)
{
    uint64_t start = utc_count(2024, 3, 4, 15, 6, 7, 600);
    // The time moved since the set is rounded down to whole seconds, and the hundredths stay at
    // the 11 that was set. 90500 ms count as 90 seconds, giving 10:01:30; -1 ms counts as -1
    // second, giving 09:59:59. The real clock's own 600 ms play no part.
    struct { uint32_t hour, minute, second; int64_t moved_ms; const char* want; } cases[] = {
        {10, 0, 0, 0, "10000011"},
        {10, 0, 0, 90500, "10013011"},
        {10, 0, 0, -2000, "09595811"},
        {10, 0, 0, -1, "09595911"},     // a part of a second back is a second back
        {23, 59, 59, 2000, "00000111"}, // round midnight
        {0, 0, 0, -1000, "23595911"},
    };
    for (auto& c : cases) {
        // The offset is taken at the moment of the set, so the real clock must be back at the
        // start before each case sets its time.
        fake_clock::now = start;
        tarnrun_datetime_record r = {0, 0, 0, c.hour, c.minute, c.second, 11};
        ASSERT_EQ(rt_clock_set(rt_clock_time_set | rt_clock_time_runs, &r), 0);
        fake_clock::now = uint64_t(int64_t(start) + c.moved_ms);
        EXPECT_EQ(form(2), c.want) << c.hour << ":" << c.minute << ":" << c.second << " moved " << c.moved_ms;
    }
}

TEST_F(DateFormats, ARunningDateAdvancesAtEachRealMidnightAndStepsBack)
{
    // 23:00 EST on 10 January.
    uint64_t evening = utc_count(2024, 1, 11, 4, 0, 0);
    fake_clock::now = evening;
    tarnrun_datetime_record r = {2024, 2, 28, 0, 0, 0, 0};
    ASSERT_EQ(rt_clock_set(rt_clock_date_set | rt_clock_date_runs, &r), 0);
    EXPECT_EQ(form(22), "20240228");
    fake_clock::now = evening + 2 * 3600 * 1000;   // past midnight
    // One real midnight has passed, so one day is added to the simulated date, and 2024 has a 29
    // February. The hour of the real clock matters only for whether midnight is behind it.
    EXPECT_EQ(form(22), "20240229");
    EXPECT_EQ(form(8), "4");                       // Thursday 29 February
    EXPECT_EQ(form(23), "2024060");
    fake_clock::now += 24 * 3600 * 1000;
    EXPECT_EQ(form(22), "20240301");
    fake_clock::now = evening;                     // the real clock goes back two midnights
    EXPECT_EQ(form(22), "20240228");

    // A date that does not run stays, whatever midnights pass.
    ASSERT_EQ(rt_clock_set(rt_clock_date_set, &r), 0);
    fake_clock::now = evening + 2 * 3600 * 1000;
    EXPECT_EQ(form(22), "20240228");
}

TEST_F(DateFormats, ARunningDateCrossesTheEndOfTheYear)
{
    uint64_t evening = utc_count(2024, 1, 11, 4, 0, 0);
    fake_clock::now = evening;
    tarnrun_datetime_record r = {1999, 12, 31, 0, 0, 0, 0};
    ASSERT_EQ(rt_clock_set(rt_clock_date_set | rt_clock_date_runs, &r), 0);
    fake_clock::now = evening + 2 * 3600 * 1000;
    // One midnight takes 31 December 1999 to 1 January 2000. The two-digit year becomes 00 and the
    // day of the year starts again at 001.
    EXPECT_EQ(form(1), "000101");
    EXPECT_EQ(form(3), "00001");
    fake_clock::now = evening;
    EXPECT_EQ(form(7), "12/31/99");
}

// Sets from another thread never show a request half of one setting and
// half of another: the monitor keeps each set and each form whole.
TEST_F(DateFormats, ConcurrentSetsAreSeenWhole)
{
    fake_clock::now = utc_count(2024, 3, 4, 15, 6, 7);
    // The monitor may exist already. The test starts it only when it is absent, and then stops it
    // again, so that the tests after it find the state unchanged.
    bool had = rt_clock_lock_word() != nullptr;
    if (!had)
        rt_date_time_start();
    // Every field differs between the two records, so a mixture of any two fields gives a text
    // that matches neither.
    static const tarnrun_datetime_record one = {2000, 1, 1, 1, 1, 1, 1}, two = {2011, 11, 11, 11, 11, 11, 11};
    // Set before the thread starts; otherwise the first forms could show the real clock and count
    // as torn.
    ASSERT_EQ(rt_clock_set(3, &one), 0);
    std::atomic<bool> stop{false};
    std::thread setter([&] {
        for (int n = 0; !stop.load(); ++n)
            rt_clock_set(3, n % 2 ? &one : &two);
    });
    // Mixed texts are counted, not asserted in the loop: leaving the test early would destroy a
    // thread not yet joined, which ends the process.
    int torn = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string text = form(28);
        if (text != "2000010101010101" && text != "2011111111111111")
            ++torn;
    }
    stop = true;
    // The join comes before the monitor is stopped, as the setter uses it until then.
    setter.join();
    EXPECT_EQ(torn, 0);
    if (!had)
        rt_date_time_stop();
}

// No UTC midnight falls between the set at 01:00 UTC and the last check at 06:00 UTC. The step to
// 29 February can therefore come only from the local midnight at 05:00 UTC.
TEST_F(DateFormats, ARunningDateCountsLocalMidnightsAlsoForUtcRequests)
{
    // 20:00 EST on 10 January is already 11 January in UTC.
    uint64_t evening = utc_count(2024, 1, 11, 1, 0, 0);
    fake_clock::now = evening;
    tarnrun_datetime_record r = {2024, 2, 28, 0, 0, 0, 0};
    ASSERT_EQ(rt_clock_set(rt_clock_date_set | rt_clock_date_runs, &r), 0);
    EXPECT_EQ(form(rt_date_utc | 22), "20240228");
    EXPECT_EQ(form(22), "20240228");
    fake_clock::now = evening + 3 * 3600 * 1000;   // 23:00 EST: no local midnight yet
    EXPECT_EQ(form(rt_date_utc | 22), "20240228");
    fake_clock::now = evening + 5 * 3600 * 1000;   // 01:00 EST on the 11th
    EXPECT_EQ(form(rt_date_utc | 22), "20240229");
    EXPECT_EQ(form(22), "20240229");
}

TEST_F(DateFormats, AnUnknownZoneGivesCurrentDateAZeroSignAndOffset)
{
    pinned_zone z("UTC0");   // the fields themselves still convert
    fake_clock::now = utc_count(2024, 3, 4, 15, 6, 7, 89);
    fake_clock::zone_unknown = true;
    // A "0" takes the place of the sign, so the text keeps its 21 characters. A UTC request does
    // not depend on the zone and still ends in +0000.
    EXPECT_EQ(form(256), "2024030415060708" "0" "0000");
    EXPECT_EQ(form(rt_date_utc | 256), "2024030415060708+0000");
}
