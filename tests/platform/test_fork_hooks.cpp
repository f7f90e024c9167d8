// Locks across fork(): a registered lock is new in the child whoever held
// it, the forking thread keeps its own holds, held locks make the fork wait
// for their holder and are taken in rank order, and child routines run
// once the locks are new.
//
// Each scenario runs in a forked process of its own (the "parent"), which
// forks the child: registrations and threads stay out of the test program,
// and a parent or child that hangs fails the test.
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include "platform/fork_hooks.h"
#include "platform/lock.h"
#include "tests/support/forked_child.h"

namespace {

constinit plat_lock held_lock = PLAT_LOCK_INIT;
constinit plat_lock renewed_lock = PLAT_LOCK_INIT;

// Whether another thread of the calling process can take the lock now.
bool free_for_another_thread(plat_lock* lock)
{
    bool took = false;
    std::thread([&] {
        took = plat_lock_try_enter(lock);
        if (took)
            plat_lock_leave(lock);
    }).join();
    return took;
}

void nap_ms(int ms) { usleep(useconds_t(ms) * 1000); }

} // namespace

// The lock is held by another thread of the parent when fork() is called.
// A held lock makes the fork wait until that thread lets it go (the child's
// copy shows the thread's work finished); a renewed lock does not, and the
// thread never lets it go. Either way the child can take it.
TEST(ForkHooks, ALockAnotherThreadHoldsIsFreeInTheChild)
{
    struct { const char* name; bool hold; } cases[] = {{"held", true}, {"renewed", false}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        int parent = run_forked([&] {
            plat_lock* lock = c.hold ? &held_lock : &renewed_lock;
            if (!(c.hold ? plat_fork_hold(lock, plat_fork_rank_leaf) : plat_fork_renew(lock)))
                return 10;
            static std::atomic<int> stage{0};   // 1: the thread holds it, 2: its work is done
            std::thread([&] {
                plat_lock_enter(lock);
                stage = 1;
                if (!c.hold)
                    for (;;)
                        nap_ms(100);
                nap_ms(150);
                stage = 2;
                plat_lock_leave(lock);
            }).detach();
            while (stage != 1)
                nap_ms(1);
            return run_forked([&] {
                if (c.hold && stage != 2)
                    return 11;   // the fork did not wait for the holder
                if (!plat_lock_try_enter(lock))
                    return 12;
                plat_lock_leave(lock);
                return free_for_another_thread(lock) ? 0 : 13;
            });
        });
        EXPECT_EQ(parent, 0);
    }
}

// The child's thread still holds what the forking thread held, as deep;
// the parent gets its locks back as they were.
TEST(ForkHooks, TheForkingThreadKeepsItsOwnHolds)
{
    int parent = run_forked([] {
        plat_fork_hold(&held_lock, plat_fork_rank_leaf);
        plat_fork_renew(&renewed_lock);
        plat_lock_enter(&held_lock);
        plat_lock_enter(&held_lock);
        plat_lock_enter(&renewed_lock);
        int child = run_forked([] {
            if (plat_lock_own_depth(&held_lock) != 2 || plat_lock_own_depth(&renewed_lock) != 1)
                return 10;
            if (free_for_another_thread(&held_lock) || free_for_another_thread(&renewed_lock))
                return 11;
            plat_lock_leave(&held_lock);
            plat_lock_leave(&held_lock);
            plat_lock_leave(&renewed_lock);
            return free_for_another_thread(&held_lock) && free_for_another_thread(&renewed_lock) ? 0 : 12;
        });
        if (child != 0)
            return child;
        if (plat_lock_own_depth(&held_lock) != 2 || plat_lock_own_depth(&renewed_lock) != 1)
            return 20;
        plat_lock_leave(&held_lock);
        plat_lock_leave(&held_lock);
        plat_lock_leave(&renewed_lock);
        return free_for_another_thread(&held_lock) ? 0 : 21;
    });
    EXPECT_EQ(parent, 0);
}

// Another thread holds the outer lock and then takes the inner one. The
// inner lock is registered first, yet the fork takes the outer one first:
// taking the inner one first would leave that thread and the fork waiting
// for each other.
TEST(ForkHooks, HeldLocksAreTakenOuterRankFirst)
{
    static constinit plat_lock outer = PLAT_LOCK_INIT;
    static constinit plat_lock inner = PLAT_LOCK_INIT;
    int parent = run_forked(
        [] {
            plat_fork_hold(&inner, plat_fork_rank_leaf);
            plat_fork_hold(&outer, plat_fork_rank_outer);
            static std::atomic<int> stage{0};
            std::thread([] {
                plat_lock_enter(&outer);
                stage = 1;
                nap_ms(100);
                plat_lock_enter(&inner);
                plat_lock_leave(&inner);
                plat_lock_leave(&outer);
            }).detach();
            while (stage != 1)
                nap_ms(1);
            return run_forked([] { return 0; });
        },
        3000);
    EXPECT_EQ(parent, 0);
}

// Child routines run in the child only, in the order registered, after the
// locks are new: a routine can take a lock that a thread of the parent held.
TEST(ForkHooks, ChildRoutinesRunInOrderOnceTheLocksAreNew)
{
    static int ran;
    int parent = run_forked([] {
        plat_fork_renew(&renewed_lock);
        plat_fork_child([] { ran = ran * 10 + (plat_lock_try_enter(&renewed_lock) ? 1 : 5); });
        plat_fork_child([] { ran = ran * 10 + 2; });
        static std::atomic<int> holding{0};
        std::thread([] {
            plat_lock_enter(&renewed_lock);
            holding = 1;
            for (;;)
                nap_ms(100);
        }).detach();
        while (holding != 1)
            nap_ms(1);
        int child = run_forked([] { return ran; });
        return child == 12 && ran == 0 ? 0 : 100 + child;
    });
    EXPECT_EQ(parent, 0);
}
