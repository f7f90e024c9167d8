// Raises from every layer reach the kernel's error processor, which ends the
// run unit with code 32 and names the error.
#include <gtest/gtest.h>
#include "kernel/run_time_errors.h"
#include "os/os_error.h"

TEST(RaisedErrors, ReachTheErrorProcessorFromEveryLayer)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct { void (*raise)(); const char* text; } cases[] = {
        {[] { kQt_execerr(123); }, "Execution error : file ''\nerror code: 123,"},
        {[] { kQt_rt_error(173, rt_kind_runtime, nullptr); }, "Runtime error : file ''\nerror code: 173,"},
        {[] { os_raise(164); }, "error code: 164,"},   // the OS layer raises through the kernel
    };
    for (auto& c : cases)
        EXPECT_EXIT(c.raise(), ::testing::ExitedWithCode(32), c.text);
}
