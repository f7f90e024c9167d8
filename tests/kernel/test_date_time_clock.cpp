// The simulated clock: what a set accepts and refuses, what a get answers,
// the date-change message and the monitor of the start-up steps.
#include <gtest/gtest.h>
#include <string.h>
#include "kernel/date_time_clock.h"
#include "kernel/message_procs.h"
#include "kernel/monitors.h"
#include "kernel/rwlock.h"
#include "platform/module.h"
#include "rts_error_numbers.h"
#include "support/fake_clock.h"

namespace {

// The whole record is compared, so a set of the time alone must also read back the date fields as
// they were given, zeros in these tests.
bool same(const tarnrun_datetime_record& a, const tarnrun_datetime_record& b) { return memcmp(&a, &b, sizeof a) == 0; }

class DateTimeClock : public ::testing::Test {
  protected:
    pinned_zone zone{"EST5"};
    fake_clock clock;
    // The real clock stands still at 10:06:07 EST, so a running time reads back exactly as it was
    // set.
    void SetUp() override { fake_clock::now = utc_count(2024, 3, 4, 15, 6, 7); }
};

} // namespace

TEST_F(DateTimeClock, RefusalsChangeNothing)
{
    // A valid setting made first, so that a refusal can be seen to leave it alone. Its flags are 1
    // + 2 + 8 = 0xB, the value checked after each case.
    const tarnrun_datetime_record kept = {2001, 7, 14, 12, 30, 45, 50};
    ASSERT_EQ(rt_clock_set(rt_clock_date_set | rt_clock_time_set | rt_clock_time_runs, &kept), 0);
    // The fields are unsigned, so a -1 arrives as 0xFFFFFFFF and is beyond the upper limit. 1900
    // is divisible by 100 but not by 400, so it has no 29 February. In the last two cases one part
    // is good, and it must not be stored when the other is refused.
    struct { const char* what; uint32_t flags; tarnrun_datetime_record r; } cases[] = {
        {"flags 16", 16, {2024, 1, 1, 0, 0, 0, 0}},
        {"flags above 15 with valid bits", 0x13, {2024, 1, 1, 0, 0, 0, 0}},
        {"hour 24", 2, {0, 0, 0, 24, 0, 0, 0}},
        {"minute 60", 2, {0, 0, 0, 0, 60, 0, 0}},
        {"second 60", 2, {0, 0, 0, 0, 0, 60, 0}},
        {"hundredths 100", 2, {0, 0, 0, 0, 0, 0, 100}},
        {"hour -1", 2, {0, 0, 0, 0xFFFFFFFFu, 0, 0, 0}},
        {"minute -1", 2, {0, 0, 0, 0, 0xFFFFFFFFu, 0, 0}},
        {"30 February", 1, {2024, 2, 30, 0, 0, 0, 0}},
        {"29 February of a common year", 1, {2023, 2, 29, 0, 0, 0, 0}},
        {"29 February 1900", 1, {1900, 2, 29, 0, 0, 0, 0}},
        {"31 April", 1, {2024, 4, 31, 0, 0, 0, 0}},
        {"day 0", 1, {2024, 1, 0, 0, 0, 0, 0}},
        {"month 13", 1, {2024, 13, 1, 0, 0, 0, 0}},
        {"month 0", 1, {2024, 0, 1, 0, 0, 0, 0}},
        {"year 10000", 1, {10000, 1, 1, 0, 0, 0, 0}},
        {"year 1600", 1, {1600, 12, 31, 0, 0, 0, 0}},
        {"year -1", 1, {0xFFFFFFFFu, 1, 1, 0, 0, 0, 0}},
        {"a good date with a bad time", 3, {2024, 1, 1, 25, 0, 0, 0}},
        {"a good time with a bad date", 3, {2024, 2, 30, 1, 0, 0, 0}},
    };
    for (auto& c : cases) {
        EXPECT_EQ(rt_clock_set(c.flags, &c.r), rts_error_bad_argument) << c.what;
        uint32_t flags = 0;
        tarnrun_datetime_record now;
        // The setting is read after every refusal, so damage is reported with the case that did
        // it.
        rt_clock_get(&flags, &now);
        EXPECT_EQ(flags, 0xBu) << c.what;
        EXPECT_TRUE(same(now, kept)) << c.what;
    }
    EXPECT_EQ(rt_clock_set(rt_clock_date_set, nullptr), rts_error_bad_argument);
}

TEST_F(DateTimeClock, TheEdgesOfTheRangesAreTaken)
{
    // The flags add up: 5 is a running date, 10 a running time, 15 both parts running. The flags 1
    // after the 5 also show that the running bit of an earlier set does not linger.
    struct { uint32_t flags; tarnrun_datetime_record r; } cases[] = {
        {1, {1601, 1, 1, 0, 0, 0, 0}},
        {1, {9999, 12, 31, 0, 0, 0, 0}},
        {5, {2024, 2, 29, 0, 0, 0, 0}},
        {1, {2000, 2, 29, 0, 0, 0, 0}},
        {2, {0, 0, 0, 23, 59, 59, 99}},
        {10, {0, 0, 0, 0, 0, 0, 0}},
        {15, {2024, 12, 31, 23, 59, 59, 99}},
    };
    for (auto& c : cases) {
        EXPECT_EQ(rt_clock_set(c.flags, &c.r), 0) << c.r.year << "-" << c.r.month << "-" << c.r.day;
        uint32_t flags = 0;
        tarnrun_datetime_record got;
        rt_clock_get(&flags, &got);
        EXPECT_EQ(flags, c.flags);
        EXPECT_TRUE(same(got, c.r)) << c.r.year << " " << c.r.hour;
    }
}

TEST_F(DateTimeClock, ClearingLeavesNoSimulatedClockInForce)
{
    tarnrun_datetime_record r = {2024, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(rt_clock_set(3, &r), 0);
    EXPECT_TRUE(rt_clock_in_force());
    // With no flags the record's contents do not count: it still holds a full date and time, yet
    // nothing is in force afterwards.
    ASSERT_EQ(rt_clock_set(0, &r), 0);
    EXPECT_FALSE(rt_clock_in_force());
    // The 99 and the old record are there to be overwritten. Zeros afterwards prove that the get
    // wrote both.
    uint32_t flags = 99;
    rt_clock_get(&flags, &r);
    EXPECT_EQ(flags, 0u);
    EXPECT_TRUE(same(r, tarnrun_datetime_record{}));   // a cleared part reads as zeros
}

namespace {

// What the handler last saw. It is static, so it outlives a test and has to be cleared before use.
struct seen_message {
    int calls;
    uint32_t type;
    tarnrun_datetime_message data;
} seen;

int note_message(void*, uint32_t type, void* data)
{
    seen.calls++;
    seen.type = type;
    // The data is copied during the call, so the checks that follow do not depend on how long the
    // sender keeps it.
    memcpy(&seen.data, data, sizeof seen.data);
    return 0;
}

} // namespace

TEST_F(DateTimeClock, ASetTellsTheDateChangeHandlers)
{
    seen = {};
    tarnrun_message_node* node = cobpostmessageproc(rt_message_datetime_set, 10, note_message);
    ASSERT_NE(node, nullptr);
    tarnrun_datetime_record r = {2030, 6, 15, 9, 45, 0, 25};
    ASSERT_EQ(rt_clock_set(rt_clock_date_set | rt_clock_time_set | rt_clock_date_runs, &r), 0);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.type, rt_message_datetime_set);
    // 1 for the date, 2 for the time and 4 for the running date.
    EXPECT_EQ(seen.data.flags, 7u);
    EXPECT_TRUE(same(seen.data.record, r));
    // A refused set tells no one.
    r.day = 31;
    // June has 30 days, so the date is refused before any handler is called and the count stays at
    // 1.
    EXPECT_EQ(rt_clock_set(1, &r), rts_error_bad_argument);
    EXPECT_EQ(seen.calls, 1);
    // The handler is taken off again, so that sets in later tests do not reach it.
    EXPECT_EQ(cobremovemessageproc(node), 0);
}

TEST_F(DateTimeClock, TheStartUpStepMakesTheMonitorAndTheTidyStepEndsIt)
{
    // Remembered so that the monitor can be started again at the end if it existed before.
    bool had = rt_clock_lock_word() != nullptr;
    // This stop makes sure that there is no monitor, whatever the tests before left, so the set
    // below runs without one.
    rt_date_time_stop();
    EXPECT_EQ(rt_clock_lock_word(), nullptr);
    rt_date_time_stop();   // harmless without a start
    tarnrun_datetime_record r = {2024, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(rt_clock_set(3, &r), 0);   // no lock yet: no locking
    rt_date_time_start();
    rwlock* lock = rt_clock_lock_word();
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->state.holders, 0);
    uint32_t flags = 0;
    rt_clock_get(&flags, &r);
    EXPECT_EQ(flags, 3u);
    // The get has to give its hold back before it returns. A hold left behind would show here as a
    // count other than 0.
    EXPECT_EQ(lock->state.holders, 0);   // every hold given back
    rt_date_time_stop();
    EXPECT_EQ(rt_clock_lock_word(), nullptr);
    EXPECT_FALSE(rt_clock_in_force());   // the tidy clears the settings
    if (had)
        rt_date_time_start();
}

TEST_F(DateTimeClock, TheRunTimesStartAndTidyMakeAndEndTheMonitor)
{
    cobinit();
    ASSERT_NE(rt_clock_lock_word(), nullptr);
    tarnrun_datetime_record r = {2024, 1, 2, 3, 4, 5, 6};
    // A setting is made between start and tidy, so that the last check shows the tidy clearing it,
    // not merely finding nothing.
    ASSERT_EQ(rt_clock_set(3, &r), 0);
    cobtidy();
    EXPECT_EQ(rt_clock_lock_word(), nullptr);
    EXPECT_FALSE(rt_clock_in_force());
}

namespace {

bool reset_frees_the_clock()
{
    rt_date_time_start();
    rwlock* lock = rt_clock_lock_word();
    // The write hold is never given back here. Only the reset that follows can bring the counts to
    // zero.
    rwlock_write(lock);
    rt_monitor_list_reset();
    tarnrun_datetime_record r = {2024, 1, 2, 3, 4, 5, 6};
    bool freed = lock->state.holders == 0 && lock->state.write_count == 0;
    // The set is tried only when the counts are zero, so it never runs against a lock still held.
    // It must then succeed and leave no hold of its own.
    return freed && rt_clock_set(3, &r) == 0 && lock->state.holders == 0;
}

} // namespace

// A thread stopped while it held the clock leaves the monitor to the
// forced stop's reset, which frees it with every other listed monitor.
TEST_F(DateTimeClock, TheForcedStopsResetFreesTheMonitor)
{
    // The statement runs in a child process, so the reset of the monitor list does not touch the
    // tests that follow.
    EXPECT_EXIT(exit(reset_frees_the_clock() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// The library reaches its date and time routines by name and the form
// routine by its ordinal.
TEST(DateTimeExports, TheLibraryExportsTheRoutines)
{
    void* lib = plat_module_open(TARNRUN_LIBRARY);
    ASSERT_NE(lib, nullptr) << plat_module_error();
    for (const char* name : {"CBL_DATETIME", "CBL_SET_DATETIME", "CBL_GET_DATETIME", "cobgetdatetime"})
        EXPECT_NE(plat_module_symbol(lib, name), nullptr) << name;
    // The routine is not to be found by name, so a caller must use the ordinal 772, and the type
    // in the cast below must match the routine's parameters, since nothing checks it.
    EXPECT_EQ(plat_module_symbol(lib, "rt_date_format"), nullptr);
    auto format = reinterpret_cast<uint32_t (*)(uint32_t, char*)>(
        const_cast<void*>(plat_module_symbol_by_ordinal(lib, 772)));
    ASSERT_NE(format, nullptr);
    char text[24] = {};
    EXPECT_EQ(format(22, text), 1u);
    // No clock is faked in this test, so only the shape of the date can be checked: eight digits.
    EXPECT_EQ(strlen(text), 8u);
    EXPECT_EQ(strspn(text, "0123456789"), 8u);
}
