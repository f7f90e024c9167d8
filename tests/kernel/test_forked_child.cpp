// A host that forks goes on using the run-time in the child: the child
// starts it, allocates, and ends by cobexit or by a run-time error, also
// when another thread of the parent was inside the run-time at the fork.
//
// Each case runs as a death test, so that the parent is a fresh process
// with the library loaded and nothing else done; the parent forks the child
// and ends with the child's exit code. A child that has not ended within
// five seconds is killed and the parent ends with 255; a parent that hangs
// is ended by its alarm. The parent starts no thread of its own just before
// a fork: the sanitizers' start of a thread holds a C library lock that a
// child forked in that moment would wait on at its exit.
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include "kernel/busy.h"
#include "kernel/message_files.h"
#include "kernel/run_time_errors.h"
#include "kernel/run_time_start.h"
#include "kernel/run_time_state.h"
#include "kernel/run_unit_stop.h"
#include "memory/memory.h"
#include "os/library_attach.h"
#include "tests/support/forked_child.h"

namespace {

enum child_end { end_by_cobexit, end_by_error };

// Set by a thread of the parent: 1 while it is inside the run-time, 2 once
// it has left.
std::atomic<int> holding{0};

// The child's work; it never returns. A child of a fork that had to wait
// for the other thread to leave first checks that it did.
int use_the_run_time(child_end end, bool fork_waited = false)
{
    if (fork_waited && holding != 2)
        return 4;
    cobinit();
    void* block = cobmemalloc(100, 0, 0, nullptr);
    if (!block)
        return 3;
    cobmemfree(block);
    if (end == end_by_cobexit)
        cobexit(7);
    else
        kQt_execerr(173);
    return 2;
}

[[noreturn]] void fork_and_end_with_the_childs_code(child_end end, bool fork_waited = false)
{
    int code = run_forked([end, fork_waited] { return use_the_run_time(end, fork_waited); });
    _exit(code == forked_hung ? 255 : code);
}

void nap_ms(int ms) { usleep(useconds_t(ms) * 1000); }

// Runs `hold` on a thread of its own and waits until it is inside.
void hold_on_another_thread(void (*hold)())
{
    std::thread(hold).detach();
    while (holding == 0)
        nap_ms(1);
}

[[noreturn]] void hold_for_ever()
{
    holding = 1;
    for (;;)
        nap_ms(100);
}

// For the locks whose data the child goes on using: the fork waits until
// the thread leaves.
void stay_a_while()
{
    holding = 1;
    nap_ms(200);
    holding = 2;
}

void in_memory_manager()
{
    mem_run_locked(
        [](void*) {
            stay_a_while();
            return 0;
        },
        nullptr);
}

void in_thread_records()
{
    plat_lock_enter(&os_thread_record_lock);
    stay_a_while();
    plat_lock_leave(&os_thread_record_lock);
}

void in_start_up_lock()
{
    plat_lock_enter(rt_init_lock());
    hold_for_ever();
}

void in_error_lock()
{
    rt_error_lock_enter();
    hold_for_ever();
}

void in_error_guard()
{
    __atomic_store_n(&rt_errors.guard_owner, rt_thread_id_current(), __ATOMIC_RELEASE);
    hold_for_ever();
}

void in_message_files()
{
    msg_lock_enter();
    hold_for_ever();
}

void in_run_time_monitor()
{
    rwlock_write(rt_run_time_monitor);
    hold_for_ever();
}

void in_busy_section()
{
    rt_busy_enter();
    hold_for_ever();
}

class ForkedChild : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

} // namespace

TEST_F(ForkedChild, EndsWithItsCodeWhetherOrNotTheParentStartedTheRunTime)
{
    struct { bool parent_starts; child_end end; int code; const char* shown; } cases[] = {
        {false, end_by_cobexit, 7, ""},
        {false, end_by_error, 32, "error code: 173,"},
        {true, end_by_cobexit, 7, ""},
        {true, end_by_error, 32, "error code: 173,"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "parent starts " << c.parent_starts << ", end " << c.end);
        EXPECT_EXIT(
            {
                alarm(10);
                if (c.parent_starts)
                    cobinit();
                fork_and_end_with_the_childs_code(c.end);
            },
            ::testing::ExitedWithCode(c.code), c.shown);
    }
}

// Another thread of the parent is inside the run-time at the fork and stays
// there (or, for the locks whose data the child goes on using, the fork
// waits until it leaves). The child raises a run-time error, which passes
// through every one of these on its way to the end.
TEST_F(ForkedChild, EndsWhenAnotherThreadOfTheParentWasInsideTheRunTime)
{
    struct { const char* inside; void (*hold)(); bool fork_waits; } cases[] = {
        {"the memory manager", in_memory_manager, true},
        {"the thread-record lock", in_thread_records, true},
        {"the start-up and tidy lock", in_start_up_lock, false},
        {"the error lock", in_error_lock, false},
        {"the error formatting guard", in_error_guard, false},
        {"the message-file lock (a registered lock)", in_message_files, false},
        {"the run-time monitor", in_run_time_monitor, false},
        {"a busy section", in_busy_section, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.inside);
        EXPECT_EXIT(
            {
                alarm(10);
                hold_on_another_thread(c.hold);
                fork_and_end_with_the_childs_code(end_by_error, c.fork_waits);
            },
            ::testing::ExitedWithCode(32), "error code: 173,");
    }
}

// Forks at random points of another thread's allocations and frees, once
// that thread is under way.
TEST_F(ForkedChild, EveryChildEndsWhileAnotherThreadAllocates)
{
    EXPECT_EXIT(
        {
            alarm(30);
            static std::atomic<int> rounds{0};
            std::thread([] {
                for (;; rounds++) {
                    void* blocks[8];
                    for (void*& b : blocks)
                        b = cobmemalloc(64, 0, 0, nullptr);
                    for (void* b : blocks)
                        cobmemfree(b);
                }
            }).detach();
            while (rounds < 100)
                nap_ms(1);
            for (int round = 0; round < 20; round++) {
                int code = run_forked([] { return use_the_run_time(end_by_cobexit); });
                if (code != 7)
                    _exit(code == forked_hung ? 255 : 100 + code);
            }
            _exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}
