// Non-local jumps save and resume with the callee-saved state intact.
#include <gtest/gtest.h>
#include "platform/jump.h"

// Every path of the recursion below ends in the jump, which the warning takes for endless.
#pragma GCC diagnostic ignored "-Winfinite-recursion"

namespace {

plat_jump_buffer buffer;

[[gnu::noinline]] void jump_from_deep(int depth, int value)
{
    volatile char pad[64];
    pad[0] = char(depth);
    if (depth > 0) {
        jump_from_deep(depth - 1, value);
        pad[1] = pad[0];   // keeps the frame: no tail call
        return;
    }
    plat_jump_to(&buffer, value);
}

} // namespace

TEST(PlatformJump, ResumesAtTheSavePointWithTheValue)
{
    struct { int value, resumed; } cases[] = {{1, 1}, {7, 7}, {0, 1}, {-3, -3}};
    for (auto& c : cases) {
        volatile int passes = 0;
        volatile int kept = 12345;     // lives across the jump
        int rc = plat_jump_save(&buffer);
        passes = passes + 1;
        if (rc == 0) {
            jump_from_deep(10, c.value);
            FAIL() << "jump returned";
        }
        EXPECT_EQ(rc, c.resumed);
        EXPECT_EQ(passes, 2);
        EXPECT_EQ(kept, 12345);
    }
}
