// Platform threads, handles, condition waits and the kill request.
#include <gtest/gtest.h>
#include <atomic>
#include "platform/clock.h"
#include "platform/cond.h"
#include "platform/lock.h"
#include "platform/thread.h"

namespace {

// Exercises thread handles, exit codes, condition waits and the kill request. Small routines
// either end with a known code or block for good in a condition wait; the test thread spins until
// a flag says the wait is near, kills the thread, and waits on its handle before looking at what
// it left behind. Lock and condition must be initialised before the thread starts, and the structs
// live on the test's stack, so the thread must have ended before they go.
int return_seven(void*) { return 7; }

int exit_with_nine(void*)
{
    plat_thread_exit(9);
}

struct waiter {
    plat_lock lock;
    plat_cond cond;
    std::atomic<int> waiting{0};
    std::atomic<int> returned{0};
};

int wait_forever(void* p)
{
    auto* w = static_cast<waiter*>(p);
    plat_lock_enter(&w->lock);
    // Set while the lock is held: a thread that sees the flag and then gets the lock knows that
    // the wait has given it up.
    w->waiting = 1;
    for (;;)
        plat_cond_wait(&w->cond, &w->lock, -1);   // only a kill ends this
    w->returned = 1;
    return 0;
}

} // namespace

TEST(PlatformThread, ExitCodeFromReturnAndFromExit)
{
    struct { plat_thread_routine routine; uint32_t code; } cases[] = {{return_seven, 7}, {exit_with_nine, 9}};
    for (auto& c : cases) {
        plat_thread* h = nullptr;
        uint32_t id = 0;
        ASSERT_EQ(plat_thread_create(0, c.routine, nullptr, &h, &id), 0);
        EXPECT_NE(id, 0u);
        EXPECT_EQ(plat_thread_wait(h, -1), 0);
        // A wait does not use up the ended state, and the exit code can be read until the handle
        // is closed.
        EXPECT_EQ(plat_thread_wait(h, 0), 0);          // waitable again after the end
        EXPECT_EQ(plat_thread_exit_code(h), c.code);
        plat_thread_close(h);
    }
}

TEST(PlatformThread, WaitTimesOutOnRunningThread)
{
    plat_thread* self = plat_thread_self();
    uint64_t t0 = plat_tick_ms();
    // The thread waits for its own end, which cannot come, so the time-out is certain.
    EXPECT_EQ(plat_thread_wait(self, 30), 1);
    EXPECT_GE(plat_tick_ms() - t0, 29u);
    plat_thread_close(self);
}

TEST(PlatformCond, TimedWaitAndWake)
{
    plat_lock lock;
    plat_cond cond;
    plat_lock_init(&lock);
    plat_cond_init(&cond);
    plat_lock_enter(&lock);
    uint64_t t0 = plat_tick_ms();
    EXPECT_EQ(plat_cond_wait(&cond, &lock, 40), plat_wait_timeout);
    EXPECT_GE(plat_tick_ms() - t0, 39u);
    EXPECT_EQ(plat_cond_wait(&cond, &lock, 0), plat_wait_timeout);
    // The lock is held again after a timed-out wait, so it has to be left here once.
    plat_lock_leave(&lock);
    plat_lock_destroy(&lock);
}

TEST(PlatformThread, KillEndsAThreadBlockedInAWaitAndFreesTheLock)
{
    waiter w;
    plat_lock_init(&w.lock);
    plat_cond_init(&w.cond);
    plat_thread* h = nullptr;
    ASSERT_EQ(plat_thread_create(0, wait_forever, &w, &h, nullptr), 0);
    while (!w.waiting)
        sched_yield();
    // Result 1 means the time ran out: the thread is still blocked just before the kill.
    EXPECT_EQ(plat_thread_wait(h, 20), 1);
    EXPECT_EQ(plat_thread_kill(h), 0);
    EXPECT_EQ(plat_thread_wait(h, 5000), 0);
    // A killed thread has exit code 0, not one of its own choosing.
    EXPECT_EQ(plat_thread_exit_code(h), 0u);
    EXPECT_EQ(w.returned, 0);
    EXPECT_TRUE(plat_lock_try_enter(&w.lock));       // the thread ended outside the lock
    plat_lock_leave(&w.lock);
    EXPECT_EQ(plat_thread_kill(h), 1);               // already ended
    plat_thread_close(h);
}

namespace {

struct cleanup_trail {
    waiter w;
    // Zeroed, so that the notes form a terminated string; it has room for seven.
    char order[8] = {};
    int n = 0;
};

void note(cleanup_trail* t, char c) { t->order[t->n++] = c; }

// Pushes a and b, pops b, pushes c, then waits until killed.
int wait_with_cleanups(void* p)
{
    auto* t = static_cast<cleanup_trail*>(p);
    auto a = [](void* q) { note(static_cast<cleanup_trail*>(q), 'a'); };
    auto b = [](void* q) { note(static_cast<cleanup_trail*>(q), 'b'); };
    auto c = [](void* q) { note(static_cast<cleanup_trail*>(q), 'c'); };
    // The records live in this frame. It stays alive during the kill, because wait_forever is
    // called from here and does not return.
    plat_thread_cleanup ca{a, t, nullptr}, cb{b, t, nullptr}, cc{c, t, nullptr};
    plat_thread_cleanup_push(&ca);
    plat_thread_cleanup_push(&cb);
    plat_thread_cleanup_pop(&cb);
    plat_thread_cleanup_push(&cc);
    return wait_forever(&t->w);
}

} // namespace

// A thread ended inside a wait runs the cleanups still pushed, innermost
// first; a popped one does not run.
TEST(PlatformThread, AKilledThreadRunsItsPushedCleanupsInnermostFirst)
{
    cleanup_trail t;
    plat_lock_init(&t.w.lock);
    plat_cond_init(&t.w.cond);
    plat_thread* h = nullptr;
    ASSERT_EQ(plat_thread_create(0, wait_with_cleanups, &t, &h, nullptr), 0);
    while (!t.w.waiting)
        sched_yield();
    EXPECT_EQ(plat_thread_kill(h), 0);
    // The cleanups run on the killed thread, so the trail is complete only once it has ended.
    EXPECT_EQ(plat_thread_wait(h, 5000), 0);
    // After the pushes and the pop, a and c remain with c on top.
    EXPECT_STREQ(t.order, "ca");
    plat_thread_close(h);
    plat_lock_destroy(&t.w.lock);
}
