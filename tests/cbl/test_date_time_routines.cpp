// CBL_DATETIME's functions, CBL_SET_DATETIME and CBL_GET_DATETIME, and
// cobgetdatetime, in pinned time zones with the real clock set by the test.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "support/fake_clock.h"
#include "support/fake_tracer_session.h"
#include "tarnrun/tarnrun.h"

namespace {

// Calls the date and time routines against a fake clock and compares whole blocks, formatted
// fields and returned text. Blocks start out filled with 0x5A, so a member that a call leaves
// alone can be told from one it writes. The fixture pins the zone to five hours behind UTC and
// sets the clock before each test, and single tests then change the zone, the clock or the
// simulated date. The last test reads the trace events that a call emits on entry and exit.
tarnrun_datetime_block marked()
{
    tarnrun_datetime_block b;
    memset(&b, 0x5A, sizeof b);
    return b;
}

// Compares all bytes, so members that fields() does not print count too.
bool same(const tarnrun_datetime_block& a, const tarnrun_datetime_block& b) { return memcmp(&a, &b, sizeof a) == 0; }

// A marked block prints month 90, since 0x5A is 90, and so cannot pass for a real date.
std::string fields(const tarnrun_datetime_block& b)
{
    char text[40];
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", unsigned(b.year), unsigned(b.month),
             unsigned(b.day), unsigned(b.hour), unsigned(b.minute), unsigned(b.second), unsigned(b.milliseconds));
    return text;
}

class DateTimeRoutines : public ::testing::Test {
  protected:
    pinned_zone zone{"EST5"};
    fake_clock clock;
    void SetUp() override
    {
        fake_clock::now = utc_count(2024, 3, 4, 15, 6, 7, 89);
        // Unlike the value of now, so an answer shows which of the two clocks it came from.
        fake_clock::since_boot = 123456789;
    }
};

} // namespace

TEST_F(DateTimeRoutines, EachFunctionAnswersItsCountAndFields)
{
    const uint64_t now = fake_clock::now, input = utc_count(1999, 12, 31, 23, 59, 58, 7);
    const std::string untouched = fields(marked());
    // A null fields entry means that the call must leave the date members as marked. Functions 2
    // and 3 get a count other than now, which shows that they convert the block's own count:
    // 23:59:58 UTC becomes 18:59:58 local. Functions 8 and 9 pair the count since boot with the
    // date of now.
    struct { uint32_t function; uint64_t count_in; uint64_t count; const char* fields; } cases[] = {
        {0, 0, now, "2024-03-04 10:06:07.089"},
        {1, 0, now, nullptr},
        {2, input, input, "1999-12-31 18:59:58.007"},
        {3, input, input, "1999-12-31 23:59:58.007"},
        {5, 0, now, "2024-03-04 15:06:07.089"},
        {6, 0, 18000000, nullptr},
        {7, 0, 123456789, nullptr},
        {8, 0, 123456789, "2024-03-04 15:06:07.089"},
        {9, 0, 123456789, "2024-03-04 10:06:07.089"},
    };
    for (auto& c : cases) {
        tarnrun_datetime_block b = marked();
        if (c.count_in)
            b.count = c.count_in;
        EXPECT_EQ(CBL_DATETIME(c.function, &b), 0) << "function " << c.function;
        EXPECT_EQ(b.count, c.count) << "function " << c.function;
        EXPECT_EQ(fields(b), c.fields ? c.fields : untouched) << "function " << c.function;
    }
}

TEST_F(DateTimeRoutines, FieldsMadeACountComeBackWithTheirMilliseconds)
{
    tarnrun_datetime_block b = marked();
    b.year = 2024;
    b.month = 2;
    b.day = 29;
    b.hour = 23;
    b.minute = 59;
    b.second = 59;
    b.milliseconds = 999;
    ASSERT_EQ(CBL_DATETIME(4, &b), 0);
    // Counts are in milliseconds, so the remainder by 1000 is the millisecond member.
    EXPECT_EQ(b.count % 1000, 999u);
    EXPECT_EQ(b.count, utc_count(2024, 2, 29, 23, 59, 59, 999));
    EXPECT_EQ(fields(b), "2024-02-29 23:59:59.999");   // the fields are left as given
    // A fresh block that gets only the count, so the fields checked next can come only from the
    // conversion.
    tarnrun_datetime_block local = marked();
    local.count = b.count;
    ASSERT_EQ(CBL_DATETIME(2, &local), 0);
    EXPECT_EQ(fields(local), "2024-02-29 18:59:59.999");
    // Works on the block that function 2 just filled with local fields, so the count must have
    // survived that call.
    ASSERT_EQ(CBL_DATETIME(3, &local), 0);
    EXPECT_EQ(fields(local), "2024-02-29 23:59:59.999");
    // 1601-01-01 00:00 UTC is the first count of day 1.
    b = marked();
    b.year = 1601;
    b.month = 1;
    b.day = 1;
    b.hour = b.minute = b.second = 0;
    b.milliseconds = 0;
    ASSERT_EQ(CBL_DATETIME(4, &b), 0);
    EXPECT_EQ(b.count, 86400000u);
}

TEST_F(DateTimeRoutines, FailedRequestsLeaveTheBlockAsItWas)
{
    // A zero count or year leaves those members marked. The count 5 is refused because the first
    // valid one is 86400000, and 30 February is refused although 2024 is a leap year.
    struct { const char* what; uint32_t function; uint64_t count; uint16_t year; uint8_t month, day; } cases[] = {
        {"function 10", 10, 0, 0, 0, 0},
        {"function 0xFFFFFFFF", 0xFFFFFFFFu, 0, 0, 0, 0},
        {"a count before 1601", 2, 5, 0, 0, 0},
        {"a count past the last time", 3, ~0ull, 0, 0, 0},
        {"month 13", 4, 0, 2024, 13, 1},
        {"30 February", 4, 0, 2024, 2, 30},
        {"year 1600", 4, 0, 1600, 12, 31},
    };
    for (auto& c : cases) {
        tarnrun_datetime_block b = marked();
        if (c.count)
            b.count = c.count;
        if (c.year) {
            b.year = c.year;
            b.month = c.month;
            b.day = c.day;
            b.hour = b.minute = b.second = 0;
        }
        // Copied after the inputs are set, so the comparison covers them as well as the marked
        // rest.
        tarnrun_datetime_block before = b;
        EXPECT_EQ(CBL_DATETIME(c.function, &b), 1) << c.what;
        EXPECT_TRUE(same(b, before)) << c.what;
    }
    EXPECT_EQ(CBL_DATETIME(0, nullptr), 1);
}

TEST_F(DateTimeRoutines, TheBiasIsUtcLessLocalAndZeroUnderASimulatedClock)
{
    // POSIX zone strings count hours west of Greenwich as positive, so CET-1 lies east and gives
    // -3600000. IST-5:30 gives -(5.5 * 3600000) = -19800000, which is why the unsigned count is
    // cast before comparing.
    struct { const char* zone; int64_t bias; } cases[] = {
        {"EST5", 18000000}, {"UTC0", 0}, {"CET-1", -3600000}, {"IST-5:30", -19800000},
    };
    for (auto& c : cases) {
        pinned_zone z(c.zone);
        tarnrun_datetime_block b = marked();
        ASSERT_EQ(CBL_DATETIME(6, &b), 0) << c.zone;
        EXPECT_EQ(int64_t(b.count), c.bias) << c.zone;
    }
    fake_clock::zone_unknown = true;
    tarnrun_datetime_block b = marked();
    EXPECT_EQ(CBL_DATETIME(6, &b), 1);
    // This failure does write to the block: the count goes from its marker to 0.
    EXPECT_EQ(b.count, 0u);
    tarnrun_datetime_record r = {0, 0, 0, 1, 2, 3, 4};
    ASSERT_EQ(CBL_SET_DATETIME(2, &r), 0);
    // Marked again, so that the 0 below must come from this call and not from the failed one.
    b = marked();
    EXPECT_EQ(CBL_DATETIME(6, &b), 0);   // in force, the zone is not asked
    EXPECT_EQ(b.count, 0u);
}

TEST_F(DateTimeRoutines, SetAndGetGoThroughTheSimulatedClock)
{
    tarnrun_datetime_record r = {2024, 2, 28, 7, 8, 9, 10};
    EXPECT_EQ(CBL_SET_DATETIME(3, &r), 0);
    uint32_t flags = 0;
    tarnrun_datetime_record got = {};
    EXPECT_EQ(CBL_GET_DATETIME(&flags, &got), 0);
    EXPECT_EQ(flags, 3u);
    EXPECT_EQ(memcmp(&got, &r, sizeof r), 0);
    char text[24];
    // Sixteen characters: four for the year and two for each of the six other members of the
    // record.
    EXPECT_EQ(cobgetdatetime(28, text, sizeof text), 16);
    EXPECT_STREQ(text, "2024022807080910");
    struct { uint32_t flags; tarnrun_datetime_record r; } refused[] = {
        {16, r}, {2, {0, 0, 0, 24, 0, 0, 0}}, {1, {10000, 1, 1, 0, 0, 0, 0}}, {2, {0, 0, 0, 0xFFFFFFFFu, 0, 0, 0}},
    };
    for (auto& c : refused)
        EXPECT_EQ(CBL_SET_DATETIME(c.flags, &c.r), 181);
    // The refused calls must not have disturbed the setting made at the start, so the flags still
    // read 3.
    EXPECT_EQ(CBL_GET_DATETIME(&flags, &got), 0);
    EXPECT_EQ(flags, 3u);
}

TEST_F(DateTimeRoutines, CobgetdatetimeCopiesAtMostSizeLessOne)
{
    // The full form of 256: "2024030410060708-0500".
    struct { int size; int copied; const char* text; } cases[] = {
        {10, 9, "202403041"}, {1, 0, ""}, {21, 20, "2024030410060708-050"},
        {22, 21, "2024030410060708-0500"}, {100, 21, "2024030410060708-0500"},
    };
    for (auto& c : cases) {
        char buffer[120];
        memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(cobgetdatetime(256, buffer, c.size), c.copied) << c.size;
        EXPECT_STREQ(buffer, c.text) << c.size;
        // The terminator sits at index copied, so the byte after it must still be '#'. With size
        // 10, nine characters go to 0 to 8, the terminator to 9, and byte 10 is untouched.
        EXPECT_EQ(buffer[c.copied + 1], '#') << c.size;
    }
    // With no room even for a terminator, nothing at all is written.
    for (int size : {0, -1, -100}) {
        char buffer[8];
        memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(cobgetdatetime(256, buffer, size), 0) << size;
        EXPECT_EQ(buffer[0], '#') << size;
    }
    EXPECT_EQ(cobgetdatetime(256, nullptr, 10), 0);
    char buffer[8] = "x";
    EXPECT_EQ(cobgetdatetime(257, buffer, sizeof buffer), 0);   // a form without text
    EXPECT_STREQ(buffer, "");
    // Far below 86400000, the first valid count, so the result is an empty string that replaces
    // the "x".
    fake_clock::now = 1;   // no time to format
    strcpy(buffer, "x");
    EXPECT_EQ(cobgetdatetime(22, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
}

TEST_F(DateTimeRoutines, EntryAndExitEventsCarryTheFunctionTheResultAndTheFields)
{
    fake_tracer_session session;
    ASSERT_NE(session.fake, nullptr);
    session.start(1, "API");
    tarnrun_datetime_block b = marked();
    uint32_t at = uint32_t(reinterpret_cast<uintptr_t>(&b));
    struct { uint32_t function; uint32_t result; } cases[] = {{1, 0}, {10, 1}};
    for (auto& c : cases) {
        // Reset so that the entry and exit events of this call are found at indexes 0 and 1.
        session.fake->emitted = 0;
        CBL_DATETIME(c.function, &b);
        ASSERT_EQ(session.fake->emitted, 2u);
        // Item 1 holds the function number on entry and the result on exit; the failing function
        // 10 emits both events too.
        const uint32_t firsts[2] = {c.function, c.result};
        for (int n = 0; n < 2; ++n) {
            const fake_event& e = session.fake->events[n];
            EXPECT_EQ(e.event, n == 0 ? 0x38u : 0x39u);
            EXPECT_EQ(e.level, 1u);
            ASSERT_EQ(e.count, 10u);
            int32_t sub_event;
            memcpy(&sub_event, e.items[0].bytes, 4);
            EXPECT_EQ(sub_event, 159);
            EXPECT_EQ(e.items[1].word, firsts[n]);
            // Offsets of members within the block: the items carry addresses into the caller's
            // block, not copies of the values.
            const uint32_t offsets[] = {0, 8, 10, 11, 12, 13, 14, 15};
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(e.items[2 + i].type, uint32_t(tarnrun_item_value)) << i;
                EXPECT_EQ(e.items[2 + i].word, at + offsets[i]) << "item " << 2 + i;
            }
        }
    }
}
