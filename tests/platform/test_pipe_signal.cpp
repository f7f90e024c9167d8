// SIGPIPE held for one write: the write's own signal is taken off the
// thread, one pending before is left, and the thread's mask comes back.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>
#include "platform/pipe_signal.h"

namespace {

bool sigpipe_pending()
{
    // A raised signal shows as pending only while it is blocked, so this reads false when SIGPIPE
    // is open to delivery.
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE);
}

bool sigpipe_blocked()
{
    sigset_t now;
    // With a null new set the first argument is ignored and the call only reads the mask.
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    return sigismember(&now, SIGPIPE);
}

// Writes to a pipe whose reader is gone, with SIGPIPE held.
ssize_t write_to_broken_pipe()
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // With no reader left, the write below fails and raises SIGPIPE, which would end the process
    // if it were not held.
    close(fds[0]);
    plat_pipe_signal_held held;
    EXPECT_TRUE(sigpipe_blocked());
    ssize_t n = write(fds[1], "x", 1);
    if (n < 0)
        held.pipe_broke();
    close(fds[1]);
    return n;
}

} // namespace

TEST(PipeSignal, TheWritesOwnSignalGoesAndOnePendingBeforeStays)
{
    struct {
        const char* what;
        bool blocked_before;
        bool pending_before;
    } cases[] = {
        {"unblocked, none pending", false, false},
        {"blocked already, none pending", true, false},
        {"blocked already, one pending", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sigset_t pipe_only, old;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        // The first case unblocks explicitly, so an inherited mask cannot change what it tests.
        pthread_sigmask(c.blocked_before ? SIG_BLOCK : SIG_UNBLOCK, &pipe_only, &old);
        // Raised only in a case that has just blocked it; unblocked, it would end the test.
        if (c.pending_before)
            pthread_kill(pthread_self(), SIGPIPE);
        EXPECT_LT(write_to_broken_pipe(), 0);
        EXPECT_EQ(sigpipe_blocked(), c.blocked_before);
        EXPECT_EQ(sigpipe_pending(), c.pending_before);
        // A signal still pending must be taken before the old mask returns, or unblocking would
        // deliver it. The zero timeout keeps the call from waiting.
        if (sigpipe_pending()) {
            timespec none = {0, 0};
            sigtimedwait(&pipe_only, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
}

TEST(PipeSignal, AWriteThatSucceedsLeavesTheMaskAsItWas)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    bool before = sigpipe_blocked();
    {
        // The inner scope ends the hold before the mask is compared.
        plat_pipe_signal_held held;
        EXPECT_EQ(write(fds[1], "x", 1), 1);
    }
    EXPECT_EQ(sigpipe_blocked(), before);
    EXPECT_FALSE(sigpipe_pending());
    close(fds[0]);
    close(fds[1]);
}
