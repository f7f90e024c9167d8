// Real faults and real signals, in a child test program (signal_probe) that
// starts the run-time and marks its thread as running a main entry: each
// case names how the child must end, what its error output holds and what
// its crash report says.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include "support/temp_directory.h"

extern char** environ;

namespace {

struct child_end {
    bool exited = false;
    int code = -1;     // the exit code, or the signal that ended it
    bool hung = false;
    std::string out, err;
};

struct child {
    temp_directory dir;
    pid_t pid = -1;

    bool start(const char* mode)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir.path.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, dir.at("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, dir.at("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The child starts with default actions and nothing blocked, whatever
        // this process inherited: a shell runs background jobs with SIGINT
        // ignored, and an ignored SIGINT stays ignored in the child.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults, none;
        sigemptyset(&defaults);
        for (int s : {SIGINT, SIGHUP, SIGQUIT, SIGTERM, SIGPIPE})
            sigaddset(&defaults, s);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        char* argv[] = {const_cast<char*>(TARNRUN_SIGNAL_PROBE), const_cast<char*>(mode), nullptr};
        int rc = posix_spawn(&pid, TARNRUN_SIGNAL_PROBE, &actions, &attributes, argv, environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0;
    }
    // Waits for a line of standard output (up to ten seconds).
    bool wait_for(const std::string& line)
    {
        for (int i = 0; i < 1000; ++i) {
            if (dir.read("out").find(line + "\n") != std::string::npos)
                return true;
            usleep(10000);
        }
        return false;
    }
    // Waits up to `ms`; a child still running then is killed and counts as hung.
    child_end finish(int ms = 20000)
    {
        child_end e;
        int status = 0;
        for (int waited = 0;; waited += 5) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                break;
            if (waited >= ms) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                e.hung = true;
                break;
            }
            usleep(5000);
        }
        e.exited = WIFEXITED(status);
        e.code = e.exited ? WEXITSTATUS(status) : WTERMSIG(status);
        e.out = dir.read("out");
        e.err = dir.read("err");
        return e;
    }
    std::string report() { return dir.read("kqdebug.log"); }
};

TEST(SignalChildren, RealFaultsEndAsRunTimeErrorsAfterTheReport)
{
    struct row {
        const char* mode;
        const char* error;          // in the error output
        const char* exception;      // in the report
    } rows[] = {
        {"null-write", "error code: 114", "Exception type - EXCEPTION_ACCESS_VIOLATION on Write. Address 0x00000000\r\n"},
        {"ud2", "error code: 115", "Exception type - EXCEPTION_ILLEGAL_INSTRUCTION\r\n"},
        {"divide", "error code: 162", "Exception type - EXCEPTION_INT_DIVIDE_BY_ZERO\r\n"},
        {"recursion", "error code: 114", "Exception type - EXCEPTION_STACK_OVERFLOW\r\n"},
    };
    for (const row& r : rows) {
        child c;
        ASSERT_TRUE(c.start(r.mode));
        child_end e = c.finish();
        EXPECT_FALSE(e.hung) << r.mode;
        EXPECT_TRUE(e.exited) << r.mode << " ended by signal " << e.code;
        EXPECT_EQ(e.code, 32) << r.mode;
        EXPECT_NE(e.err.find(r.error), std::string::npos) << r.mode << ": " << e.err;
        std::string report = c.report();
        EXPECT_EQ(report.find("\r\nBrevant Exception Handler - "), 0u) << r.mode;
        EXPECT_NE(report.find(r.exception), std::string::npos) << r.mode << ": " << report;
        EXPECT_NE(report.find("\r\nCommand Line : " + std::string(r.mode) + "\r\n"), std::string::npos) << r.mode;
    }
}

TEST(SignalChildren, FirstMemoryFaultNamesItsSignal)
{
    child c;
    ASSERT_TRUE(c.start("null-write"));
    child_end e = c.finish();
    EXPECT_NE(e.err.find("(Signal 11)"), std::string::npos) << e.err;
    EXPECT_EQ(e.out, "started\n");   // nothing after the fault ran
}

TEST(SignalChildren, ThirdMemoryFaultEndsTheProcessBySigsegvWithoutHanging)
{
    child c;
    ASSERT_TRUE(c.start("third-fault"));
    child_end e = c.finish(10000);
    EXPECT_FALSE(e.hung);
    EXPECT_FALSE(e.exited);
    EXPECT_EQ(e.code, SIGSEGV);
}

TEST(SignalChildren, ConsoleEvents)
{
    struct row {
        const char* mode;
        bool exited;
        int code;
        const char* out;   // standard output, whole
    } rows[] = {
        // Ignored before start-up: stays ignored, nothing is called.
        {"sigint-ignored", true, 0, "started\nstate 0 calls 0\nalive\n"},
        // Ctrl+C reaches console entry 21.
        {"sigint-callback", true, 0, "started\ncallback 21\nstate 0 calls 1\nalive\n"},
        // Held (break mode 1): only the arrival is recorded, the run goes on.
        {"sigint-held", true, 0, "started\nstate 33 calls 0\nalive\n"},
        // Not handled: the signal's default action ends the child.
        {"sigint-zero", false, SIGINT, "started\n"},
        // A hang-up is the close event: console entry 22.
        {"sighup-callback", true, 0, "started\ncallback 22\nstate 0 calls 1\nalive\n"},
    };
    for (const row& r : rows) {
        child c;
        ASSERT_TRUE(c.start(r.mode));
        child_end e = c.finish();
        EXPECT_FALSE(e.hung) << r.mode;
        EXPECT_EQ(e.exited, r.exited) << r.mode;
        EXPECT_EQ(e.code, r.code) << r.mode << ": " << e.err;
        EXPECT_EQ(e.out, r.out) << r.mode;
    }
}

// The same events through the run-time's signal-handler chain: the
// default action ends the run unit with exit code 16; a handler that
// answers 0 takes the signal; held interrupts are only recorded.
TEST(SignalChildren, ConsoleEventsThroughTheHandlerChain)
{
    struct row {
        const char* mode;
        int code;
        const char* out;
    } rows[] = {
        {"chain-sigint", 16, "started\n"},
        {"chain-sigint-handler", 0, "started\nhandler 21 takes it\nalive\n"},
        {"chain-sigint-held", 0, "started\nstate 33\nalive\n"},
    };
    for (const row& r : rows) {
        child c;
        ASSERT_TRUE(c.start(r.mode));
        child_end e = c.finish();
        EXPECT_FALSE(e.hung) << r.mode;
        EXPECT_TRUE(e.exited) << r.mode;
        EXPECT_EQ(e.code, r.code) << r.mode << ": " << e.err;
        EXPECT_EQ(e.out, r.out) << r.mode;
    }
}

TEST(SignalChildren, SigtermFromOutsideRunsTheHandlersOf15InRankOrderThenEndsTheRunUnit)
{
    child c;
    ASSERT_TRUE(c.start("chain-sigterm"));
    ASSERT_TRUE(c.wait_for("ready"));
    ASSERT_EQ(kill(c.pid, SIGTERM), 0);
    child_end e = c.finish();
    EXPECT_FALSE(e.hung);
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.code, 16) << e.err;
    EXPECT_EQ(e.out, "started\nready\nhandler 200\nhandler 150\n");
}

// A forked child's signals are its own: they reach the child's callback,
// never the parent's signal thread.
TEST(SignalChildren, AForkedChildsSignalStaysInTheChild)
{
    child c;
    ASSERT_TRUE(c.start("fork-sigterm"));
    child_end e = c.finish();
    EXPECT_FALSE(e.hung);
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.code, 0) << e.err;
    EXPECT_EQ(e.out, "started\ncallback 15\nchild 16\nalive\n");
}

TEST(SignalChildren, SigtermFromAnotherProcessReachesEntry15)
{
    child c;
    ASSERT_TRUE(c.start("sigterm-wait"));
    ASSERT_TRUE(c.wait_for("ready"));
    ASSERT_EQ(kill(c.pid, SIGTERM), 0);
    child_end e = c.finish();
    EXPECT_FALSE(e.hung);
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.code, 16);
    EXPECT_EQ(e.out, "started\nready\ncallback 15\n");
}

} // namespace
