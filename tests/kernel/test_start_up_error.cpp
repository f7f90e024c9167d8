// An error before the run-time is running reports its number on the error
// stream and ends the process with code 32.
#include <gtest/gtest.h>
#include "kernel/run_time_errors.h"
#include "os/os_error.h"

TEST(StartUpError, ReportsTheNumberAndExits32)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct { void (*raise)(); const char* text; } cases[] = {
        {[] { kQt_execerr(123); }, "^rts32 : Error 123 encountered during initialization\n$"},
        {[] { kQt_rt_error(173, rt_kind_runtime, nullptr); }, "^rts32 : Error 173 encountered during initialization\n$"},
        {[] { os_raise(164); }, "^rts32 : Error 164 encountered during initialization\n$"},   // the OS layer's raises reach the kernel
    };
    for (auto& c : cases)
        EXPECT_EXIT(c.raise(), ::testing::ExitedWithCode(32), c.text);
}
