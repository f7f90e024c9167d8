// The lock registry: membership, deletion of locks it never saw, and the
// reset that frees locks and mutexes left held by threads that are gone.
#include <gtest/gtest.h>
#include <string.h>
#include <atomic>
#include "kernel/registered_locks.h"
#include "platform/sync_objects.h"
#include "tests/support/side_thread.h"
#include "tests/support/watchdog.h"

namespace {

// A thread that takes the lock and ends without leaving it, as a thread
// stopped by force would.
void held_by_a_thread_that_is_gone(plat_lock* cs)
{
    side_thread holder([cs] { plat_lock_enter(cs); });
    ASSERT_TRUE(holder.finished_within(2000));
}

bool free_for_another_thread(plat_lock* cs)
{
    std::atomic<bool> got{false};
    side_thread other([&] {
        if (plat_lock_try_enter(cs)) {
            got = true;
            plat_lock_leave(cs);
        }
    });
    EXPECT_TRUE(other.finished_within(2000));
    return got;
}

} // namespace

TEST(RegisteredLocks, DeletingALockNeverInitialisedLeavesItAndTheRegistryAlone)
{
    rt_lock real;
    rt_lock_init(&real);
    rt_lock zeroed;
    memset(&zeroed, 0, sizeof zeroed);
    rt_lock garbage;
    memset(&garbage, 0xA5, sizeof garbage);
    rt_lock garbage_copy = garbage;

    rt_lock_delete(&zeroed);
    rt_lock_delete(&garbage);
    EXPECT_EQ(memcmp(&garbage, &garbage_copy, sizeof garbage), 0);
    EXPECT_TRUE(rt_lock_is_registered(&real));
    rt_lock_delete(&real);
    EXPECT_FALSE(rt_lock_is_registered(&real));
    rt_lock_delete(&real);   // deleted already: nothing
}

TEST(RegisteredLocks, DeleteUnlinksOnlyItsLockAndADoubleInitLinksOnce)
{
    rt_lock a, b, c;
    for (rt_lock* l : {&a, &b, &c})
        EXPECT_EQ(rt_lock_init(l), 0);
    EXPECT_EQ(a.back, &b);   // newest first
    rt_lock_init(&b);
    rt_lock_delete(&b);
    EXPECT_FALSE(rt_lock_is_registered(&b));
    EXPECT_TRUE(rt_lock_is_registered(&a));
    EXPECT_TRUE(rt_lock_is_registered(&c));
    EXPECT_EQ(c.next, &a);
    rt_lock_delete(&a);
    rt_lock_delete(&c);
    EXPECT_FALSE(rt_lock_is_registered(&a) || rt_lock_is_registered(&c));
}

TEST(RegisteredLocks, ResetFreesLocksAndMutexesLeftHeldButNotLocksTakenOff)
{
    rt_lock left_held, taken_off;
    rt_lock_init(&left_held);
    rt_lock_init(&taken_off);
    rt_mutex_node node{plat_mutex_create(), nullptr};
    ASSERT_NE(node.mutex, nullptr);
    rt_mutex_register(&node);

    held_by_a_thread_that_is_gone(&left_held.cs);
    held_by_a_thread_that_is_gone(&taken_off.cs);
    side_thread mutex_holder([&] { plat_mutex_wait(node.mutex, -1); });
    ASSERT_TRUE(mutex_holder.finished_within(2000));
    ASSERT_FALSE(free_for_another_thread(&left_held.cs));

    rt_lock_unregister(&taken_off);
    rt_lock_registry_reset();
    rt_lock_register(&taken_off);

    EXPECT_TRUE(free_for_another_thread(&left_held.cs));
    EXPECT_FALSE(free_for_another_thread(&taken_off.cs));
    ASSERT_NE(node.mutex, nullptr);
    EXPECT_EQ(plat_mutex_wait(node.mutex, 0), plat_sync_ok);
    plat_mutex_release(node.mutex);

    rt_lock probe;   // the registry lock itself works after the reset
    rt_lock_init(&probe);
    rt_lock_delete(&probe);

    rt_mutex_unregister(&node);
    plat_mutex_close(node.mutex);
    rt_lock_delete(&left_held);
    rt_lock_unregister(&taken_off);   // its holder is gone: not deleted, only unlinked
}

TEST(RegisteredLocks, TidyForgetsLocksAndTheRegistryStaysUsable)
{
    rt_lock before;
    rt_lock_init(&before);
    rt_lock_registry_tidy();
    EXPECT_FALSE(rt_lock_is_registered(&before));
    rt_lock_delete(&before);   // forgotten: left alone

    rt_lock_registry_init();
    rt_lock after;
    rt_lock_init(&after);
    EXPECT_TRUE(rt_lock_is_registered(&after));
    rt_lock_delete(&after);
    plat_lock_destroy(&before.cs);
}

// A start or tidy of the run-time empties the registry while other threads
// initialise and delete their locks: the registry lock they hold stays a
// working lock.
void empty_the_registry_while_others_churn()
{
    exit_after_ms(10000);
    std::atomic<bool> stop{false};
    auto churn = [&] {
        while (!stop) {
            rt_lock lock{};
            rt_lock_init(&lock);
            rt_lock_delete(&lock);
        }
    };
    side_thread a(churn);
    side_thread b(churn);
    for (int i = 0; i < 20000; i++)
        (i % 2 ? rt_lock_registry_tidy : rt_lock_registry_init)();
    stop = true;
    _exit(a.finished_within(2000) && b.finished_within(2000) ? 0 : 1);
}

TEST(RegisteredLocks, TheRegistryIsEmptiedWhileOtherThreadsInitialiseAndDeleteLocks)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(empty_the_registry_while_others_churn(), ::testing::ExitedWithCode(0), "");
}
