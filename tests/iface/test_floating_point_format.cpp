// The floating-point format setting, read from the run-time environment
// through the kernel's reader word.
#include <gtest/gtest.h>
#include <unistd.h>
#include <string>
#include "iface/environment.h"
#include "kernel/floating_point_format.h"
#include "kernel/run_time_start.h"
#include "kernel/run_unit_stop.h"

namespace {

int format_after(const char* value)
{
    std::string setting = std::string("MAINFRAME_FLOATING_POINT=") + value;
    EXPECT_EQ(cobputenv(setting.c_str()), 0);
    rt_float_format_init();
    return kQ_GetFloatingPointFormat();
}

// A listener that answers every lookup of the setting itself.
int answer_true(env_event* r, void*)
{
    if (r->event == env_event_lookup && std::string(r->name, r->length) == "MAINFRAME_FLOATING_POINT")
        r->value = "TRUE";
    return 0;
}

} // namespace

TEST(FloatingPointFormat, OnlyTrueInLowerOrUpperCaseTurnsItOn)
{
    struct row { const char* value; int format; };
    const row rows[] = {
        {"true", 1}, {"false", 0}, {"TRUE", 1}, {"True", 0}, {"1", 0}, {"", 0},
        {" true", 0}, {"true ", 0}, {"truex", 0}, {"TRUE", 1}, {"yes", 0},
    };
    for (const row& r : rows)
        EXPECT_EQ(format_after(r.value), r.format) << '"' << r.value << '"';
    format_after("false");
}

TEST(FloatingPointFormat, ReadsTheRunTimeEnvironmentNotOnlyTheProcessOne)
{
    EXPECT_EQ(format_after("false"), 0);
    void* listener = env_listener_add(answer_true, 4, 0);
    ASSERT_NE(listener, nullptr);
    rt_float_format_init();
    EXPECT_EQ(kQ_GetFloatingPointFormat(), 1);
    env_listener_remove(listener);
    EXPECT_EQ(format_after("false"), 0);
}

// The run-time's start-up reads the setting. The test process has started
// the run-time already, so a child tidies it and starts it again.
TEST(FloatingPointFormat, StartUpReadsTheSetting)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool ok = cobputenv("MAINFRAME_FLOATING_POINT=TRUE") == 0 && kQ_GetFloatingPointFormat() == 0;
            ok = ok && cobtidy() == 0 && cobinit() == 0 && kQ_GetFloatingPointFormat() == 1;
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
