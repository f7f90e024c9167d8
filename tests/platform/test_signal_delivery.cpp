// The table of caught signals and the disposition rules: an ignored signal
// stays ignored, a host's own handler is seen as such, and the restore puts
// back exactly what was replaced.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include "platform/signal_delivery.h"

namespace {

// Checks the signal table in both directions, the catching and restoring of one signal, and the
// alternate signal stack. Dispositions belong to the whole process, so the fixture brings SIGHUP
// to a known state before each case and puts it back afterwards; the cases install a disposition
// directly, then watch how catch, query and restore answer to it. The alternate stack belongs to
// the calling thread and is freed at the end of its own case.
TEST(SignalDelivery, LinuxSignalsAsLibraryNumbersAndConsoleEvents)
{
    struct row {
        int host, library, console_event;
    } rows[] = {
        {SIGILL, 4, -1}, {SIGFPE, 8, -1}, {SIGSEGV, 11, -1}, {SIGBUS, 11, -1},
        {SIGTERM, 15, -1}, {SIGINT, 0, 0}, {SIGQUIT, 0, 1}, {SIGHUP, 0, 2},
    };
    for (const row& r : rows) {
        const plat_signal_row* found = plat_signal_row_of_host(r.host);
        ASSERT_NE(found, nullptr) << r.host;
        EXPECT_EQ(found->library, r.library) << r.host;
        EXPECT_EQ(found->console_event, r.console_event) << r.host;
    }
    for (int other : {SIGABRT, SIGPIPE, SIGUSR1, SIGCHLD, SIGALRM, SIGTRAP})
        EXPECT_EQ(plat_signal_row_of_host(other), nullptr) << other;
    // SIGSEGV and SIGBUS both map to 11, so the way back has to settle on one of them: SIGSEGV.
    EXPECT_EQ(plat_signal_host_of(11), SIGSEGV);
    EXPECT_EQ(plat_signal_host_of(15), SIGTERM);
    // The console rows carry library number 0, yet looking up 0 must not find them. The host
    // values of SIGINT and SIGQUIT, 2 and 3, are not library numbers either.
    for (int none : {0, 2, 21, 22, 3})
        EXPECT_EQ(plat_signal_host_of(none), 0) << none;
    EXPECT_EQ(plat_signal_host_of_console(0), SIGINT);
    EXPECT_EQ(plat_signal_host_of_console(1), SIGQUIT);
    EXPECT_EQ(plat_signal_host_of_console(2), SIGHUP);
    EXPECT_EQ(plat_signal_host_of_console(5), 0);
}

// Each case works on SIGHUP. The run-time's start-up routes it as a console
// event; each case begins from the disposition that routing replaced.
class Disposition : public ::testing::Test {
protected:
    struct sigaction before;
    void SetUp() override
    {
        plat_signal_restore(SIGHUP);
        sigaction(SIGHUP, nullptr, &before);
    }
    void TearDown() override
    {
        // Restore first, to drop a catch the case left in place; then the saved action replaces
        // whatever set() installed.
        plat_signal_restore(SIGHUP);
        sigaction(SIGHUP, &before, nullptr);
    }
    // Goes straight to sigaction, so the platform layer meets the handler as one it did not
    // install.
    void set(void (*handler)(int))
    {
        struct sigaction a;
        memset(&a, 0, sizeof a);
        a.sa_handler = handler;
        sigaction(SIGHUP, &a, nullptr);
    }
};

// Only its address matters: the restore case compares it with the action found afterwards.
void host_handler(int) {}

TEST_F(Disposition, IgnoredSignalStaysIgnored)
{
    set(SIG_IGN);
    // Catch answers with the disposition it found. Here it also leaves it alone, as the next query
    // shows.
    EXPECT_EQ(plat_signal_catch(SIGHUP), plat_disposition_ignore);
    EXPECT_EQ(plat_signal_disposition(SIGHUP), plat_disposition_ignore);
}

TEST_F(Disposition, CatchReplacesAndRestorePutsBackTheHostHandler)
{
    set(host_handler);
    EXPECT_EQ(plat_signal_disposition(SIGHUP), plat_disposition_other);
    EXPECT_EQ(plat_signal_catch(SIGHUP), plat_disposition_other);
    EXPECT_EQ(plat_signal_disposition(SIGHUP), plat_disposition_ours);
    // Had the second catch saved the current action, the restore below would bring back the
    // platform's handler in place of host_handler.
    EXPECT_EQ(plat_signal_catch(SIGHUP), plat_disposition_ours);   // once only: the first saved action stays
    plat_signal_restore(SIGHUP);
    struct sigaction now;
    sigaction(SIGHUP, nullptr, &now);
    EXPECT_EQ(now.sa_handler, host_handler);
}

TEST_F(Disposition, DefaultIsSeenAsDefault)
{
    set(SIG_DFL);
    EXPECT_EQ(plat_signal_disposition(SIGHUP), plat_disposition_default);
    EXPECT_EQ(plat_signal_catch(SIGHUP), plat_disposition_default);
    plat_signal_restore(SIGHUP);
    EXPECT_EQ(plat_signal_disposition(SIGHUP), plat_disposition_default);
}

TEST(SignalDelivery, AlternateStackIsMadeOncePerThread)
{
    ASSERT_TRUE(plat_signal_alt_stack());
    stack_t first;
    // With no new stack given, sigaltstack only reports the current one.
    sigaltstack(nullptr, &first);
    ASSERT_TRUE(plat_signal_alt_stack());
    stack_t second;
    sigaltstack(nullptr, &second);
    // The same base address shows that the second call kept the first stack.
    EXPECT_EQ(first.ss_sp, second.ss_sp);
    EXPECT_GE(first.ss_size, size_t(64 * 1024));
    plat_signal_alt_stack_free();
    stack_t after;
    sigaltstack(nullptr, &after);
    EXPECT_TRUE(after.ss_flags & SS_DISABLE);
}

} // namespace
