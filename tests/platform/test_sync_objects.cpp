// Unnamed events, mutexes and semaphores, within one process.
#include <gtest/gtest.h>
#include <atomic>
#include <sched.h>
#include "platform/clock.h"
#include "platform/sync_objects.h"
#include "platform/thread.h"

namespace {

// Runs events, mutexes and semaphores through waits, time-outs and hand-overs between threads. A
// case puts the object and its result fields in a struct on its own stack, passes the address to a
// thread routine, and joins the thread before it reads the results or leaves the struct's scope.
// Waits inside the threads are bounded, so a lost wake-up shows as a time-out and not as a hang.
// Fixed pauses and counters bring the threads into the wanted state, as a sleeping waiter cannot
// announce itself.
struct gate {
    plat_event* event;
    // Raised before the wait begins, so reaching the full count does not yet mean that the threads
    // sleep.
    std::atomic<int> started{0};
    std::atomic<int> passed{0};
    std::atomic<int> timed_out{0};
};

int wait_on_gate(void* p)
{
    auto* g = static_cast<gate*>(p);
    ++g->started;
    // The 3000 ms must outlast all pauses of a case: in the auto-reset case 50 + 1000 + 50 + 1000
    // ms at worst, or 2100.
    plat_sync_result r = plat_event_wait(g->event, 3000);
    if (r == plat_sync_ok)
        ++g->passed;
    else if (r == plat_sync_timeout)
        ++g->timed_out;
    return 0;
}

void start_waiters(gate& g, plat_thread** handles, int n)
{
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(plat_thread_create(0, wait_on_gate, &g, &handles[i], nullptr), 0);
    while (g.started < n)
        sched_yield();
    plat_thread* self = plat_thread_self();
    // A running thread's own handle is not signalled, so waiting on it serves as a 50 ms sleep.
    plat_thread_wait(self, 50);   // let them reach their sleep
    plat_thread_close(self);
}

void join_all(plat_thread** handles, int n)
{
    for (int i = 0; i < n; ++i) {
        // Longer than the waiters' 3000 ms, so a waiter that was never woken still ends by itself
        // and is counted in timed_out.
        EXPECT_EQ(plat_thread_wait(handles[i], 5000), 0);
        plat_thread_close(handles[i]);
    }
}

// Wait until `count` reaches `want` or a second has passed.
void settle(const std::atomic<int>& count, int want)
{
    uint64_t until = plat_tick_ms() + 1000;
    while (count < want && plat_tick_ms() < until)
        sched_yield();
}

struct mutex_holder {
    plat_mutex* mutex;
    plat_sync_result result;
    // When false, the thread ends while it owns the mutex, which is how the abandoned state is
    // brought about.
    bool release;
    int64_t timeout_ms;
};

int take_mutex(void* p)
{
    auto* h = static_cast<mutex_holder*>(p);
    h->result = plat_mutex_wait(h->mutex, h->timeout_ms);
    // An abandoned result also hands over ownership, so it calls for a release just as ok does.
    if (h->release && (h->result == plat_sync_ok || h->result == plat_sync_abandoned))
        plat_mutex_release(h->mutex);
    return 0;
}

// A thread's handle is signalled a moment before the kernel releases its
// robust mutexes, so a wait for an abandoned mutex needs a time-out.
plat_sync_result in_other_thread(plat_mutex* m, bool release, int64_t timeout_ms = 0)
{
    // The result starts as failed, so a thread that never ran cannot pass for one that got the
    // mutex.
    mutex_holder h{m, plat_sync_failed, release, timeout_ms};
    plat_thread* t = nullptr;
    EXPECT_EQ(plat_thread_create(0, take_mutex, &h, &t, nullptr), 0);
    EXPECT_EQ(plat_thread_wait(t, 5000), 0);
    plat_thread_close(t);
    return h.result;
}

} // namespace

TEST(PlatformEvent, WaitTimesOutUntilSetThenManualStaysSetAndAutoResets)
{
    struct { bool manual; plat_sync_result second_wait; } cases[] = {
        {true, plat_sync_ok},
        {false, plat_sync_timeout},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.manual ? "manual reset" : "auto reset");
        plat_event e;
        plat_event_init(&e, c.manual, false);
        uint64_t t0 = plat_tick_ms();
        EXPECT_EQ(plat_event_wait(&e, 40), plat_sync_timeout);
        // One millisecond less than the wait, since whole-millisecond tick readings can lose a
        // fraction.
        EXPECT_GE(plat_tick_ms() - t0, 39u);
        EXPECT_EQ(plat_event_wait(&e, 0), plat_sync_timeout);
        plat_event_set(&e);
        EXPECT_EQ(plat_event_wait(&e, 0), plat_sync_ok);
        // The wait before this one used up the auto-reset event's set; the manual one stays set.
        EXPECT_EQ(plat_event_wait(&e, 0), c.second_wait);
        EXPECT_EQ(plat_event_is_set(&e), c.manual);
        plat_event_reset(&e);
        EXPECT_EQ(plat_event_wait(&e, 0), plat_sync_timeout);
    }
}

TEST(PlatformEvent, InitiallySetPassesAtOnce)
{
    for (bool manual : {true, false}) {
        plat_event e;
        plat_event_init(&e, manual, true);
        EXPECT_EQ(plat_event_wait(&e, 0), plat_sync_ok);
    }
}

TEST(PlatformEvent, AutoResetLetsOneWaiterPassPerSet)
{
    plat_event e;
    plat_event_init(&e, false, false);
    gate g{&e};
    plat_thread* t[3];
    start_waiters(g, t, 3);
    plat_event_set(&e);
    // Returns as soon as one waiter has passed; the pause after it gives a wrongly woken second
    // one time to show.
    settle(g.passed, 1);
    plat_thread* self = plat_thread_self();
    plat_thread_wait(self, 50);   // a second waiter passing would show here
    plat_thread_close(self);
    EXPECT_EQ(g.passed, 1);
    EXPECT_FALSE(plat_event_is_set(&e));
    plat_event_set(&e);
    plat_event_set(&e);   // the two sets are seen one at a time, or merged into one
    settle(g.passed, 3);
    // If the two sets merged, only two of the three have passed and the last still sleeps; a third
    // set frees it.
    if (g.passed < 3)
        plat_event_set(&e);
    join_all(t, 3);
    EXPECT_EQ(g.passed, 3);
    EXPECT_EQ(g.timed_out, 0);
}

TEST(PlatformEvent, ManualResetSetThenResetAtOnceStillReleasesEveryWaiter)
{
    plat_event e;
    plat_event_init(&e, true, false);
    gate g{&e};
    plat_thread* t[3];
    start_waiters(g, t, 3);
    plat_event_set(&e);
    // Waiters may run only after this reset and then find the event unset. They must still pass,
    // so the release cannot rest on the event's state at the moment they wake.
    plat_event_reset(&e);
    join_all(t, 3);
    EXPECT_EQ(g.passed, 3);
    EXPECT_EQ(g.timed_out, 0);
}

TEST(PlatformEvent, KillEndsAThreadWaitingOnAnEventWithoutConsumingIt)
{
    plat_event e;
    plat_event_init(&e, false, false);
    gate g{&e};
    plat_thread* t[1];
    start_waiters(g, t, 1);
    EXPECT_EQ(plat_thread_kill(t[0]), 0);
    EXPECT_EQ(plat_thread_wait(t[0], 1000), 0);
    plat_thread_close(t[0]);
    // The thread ends inside the wait and never gets to look at its result, so neither counter
    // moves.
    EXPECT_EQ(g.passed + g.timed_out, 0);
    EXPECT_EQ(plat_event_wait(&e, 0), plat_sync_timeout);   // the kill's wake-up set nothing
}

TEST(PlatformMutex, RecursiveOwnerAndTimeOutForOthers)
{
    plat_mutex m;
    ASSERT_TRUE(plat_mutex_init(&m, false));
    EXPECT_EQ(plat_mutex_wait(&m, 0), plat_sync_ok);
    EXPECT_EQ(plat_mutex_wait(&m, 0), plat_sync_ok);
    // Asked from another thread because this one, as the owner, would simply be let in again.
    EXPECT_EQ(in_other_thread(&m, true), plat_sync_timeout);
    // Two waits succeeded, so the count goes from 2 to 1 here and the mutex is free only after the
    // second release.
    EXPECT_TRUE(plat_mutex_release(&m));
    EXPECT_EQ(in_other_thread(&m, true), plat_sync_timeout);   // still held once
    EXPECT_TRUE(plat_mutex_release(&m));
    EXPECT_FALSE(plat_mutex_release(&m));                      // not owned any more
    EXPECT_EQ(in_other_thread(&m, true), plat_sync_ok);
    plat_mutex_destroy(&m);
}

TEST(PlatformMutex, TimedWaitHonoursTheTimeOut)
{
    plat_mutex m;
    ASSERT_TRUE(plat_mutex_init(&m, false));
    ASSERT_EQ(plat_mutex_wait(&m, 0), plat_sync_ok);
    struct timed { plat_mutex* m; uint64_t took; plat_sync_result r; } w{&m, 0, plat_sync_failed};
    auto routine = [](void* p) -> int {
        auto* x = static_cast<timed*>(p);
        uint64_t t0 = plat_tick_ms();
        x->r = plat_mutex_wait(x->m, 120);
        x->took = plat_tick_ms() - t0;
        return 0;
    };
    plat_thread* t = nullptr;
    ASSERT_EQ(plat_thread_create(0, routine, &w, &t, nullptr), 0);
    EXPECT_EQ(plat_thread_wait(t, 5000), 0);
    plat_thread_close(t);
    EXPECT_EQ(w.r, plat_sync_timeout);
    // The lower bound shows that the 120 ms were waited out; the upper one leaves wide room for a
    // busy machine.
    EXPECT_GE(w.took, 119u);
    EXPECT_LT(w.took, 2000u);
    EXPECT_TRUE(plat_mutex_release(&m));
    plat_mutex_destroy(&m);
}

TEST(PlatformMutex, OwnerThreadEndingHoldingItMakesItAbandonedOnce)
{
    plat_mutex m;
    ASSERT_TRUE(plat_mutex_init(&m, false));
    // The thread gets the mutex and ends without releasing it.
    ASSERT_EQ(in_other_thread(&m, false), plat_sync_ok);
    // This taker releases it, which is why the next one sees a plain ok: the abandoned state is
    // reported once.
    EXPECT_EQ(in_other_thread(&m, true, 1000), plat_sync_abandoned);
    EXPECT_EQ(in_other_thread(&m, true), plat_sync_ok);        // usable again afterwards
    EXPECT_EQ(plat_mutex_wait(&m, 0), plat_sync_ok);
    EXPECT_TRUE(plat_mutex_release(&m));
    plat_mutex_destroy(&m);
}

TEST(PlatformSemaphore, InitialCountBounds)
{
    // An initial count may equal the maximum but not pass it, and a maximum of 0 is refused even
    // with an initial count of 0.
    struct { uint32_t initial, maximum; bool ok; } cases[] = {
        {0, 1, true}, {3, 3, true}, {4, 3, false}, {0, 0, false},
    };
    for (auto& c : cases) {
        plat_semaphore s;
        EXPECT_EQ(plat_semaphore_init(&s, c.initial, c.maximum), c.ok) << c.initial << "/" << c.maximum;
    }
}

TEST(PlatformSemaphore, CountsDownTimesOutAndRefusesToPassTheMaximum)
{
    plat_semaphore s;
    ASSERT_TRUE(plat_semaphore_init(&s, 2, 3));
    EXPECT_EQ(plat_semaphore_wait(&s, 0), plat_sync_ok);
    EXPECT_EQ(plat_semaphore_wait(&s, 0), plat_sync_ok);
    uint64_t t0 = plat_tick_ms();
    EXPECT_EQ(plat_semaphore_wait(&s, 30), plat_sync_timeout);
    EXPECT_GE(plat_tick_ms() - t0, 29u);
    // A value no count here can have, so the check for 0 proves that the release wrote it.
    uint32_t previous = 99;
    EXPECT_TRUE(plat_semaphore_release(&s, 2, &previous));
    EXPECT_EQ(previous, 0u);
    EXPECT_FALSE(plat_semaphore_release(&s, 2, &previous));   // 2 + 2 > 3: nothing changes
    EXPECT_FALSE(plat_semaphore_release(&s, 0, nullptr));
    EXPECT_TRUE(plat_semaphore_release(&s, 1, &previous));
    // Still 2: the two refused releases added nothing, and this one brings the count to the
    // maximum of 3.
    EXPECT_EQ(previous, 2u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(plat_semaphore_wait(&s, 0), plat_sync_ok);
    EXPECT_EQ(plat_semaphore_wait(&s, 0), plat_sync_timeout);
}

TEST(PlatformSemaphore, ReleaseWakesAWaitingThread)
{
    struct waiter { plat_semaphore s; std::atomic<int> started{0}; plat_sync_result r = plat_sync_failed; } w;
    ASSERT_TRUE(plat_semaphore_init(&w.s, 0, 1));
    // Without captures the lambda converts to a plain function pointer; its state comes in through
    // p.
    auto routine = [](void* p) -> int {
        auto* x = static_cast<waiter*>(p);
        ++x->started;
        x->r = plat_semaphore_wait(&x->s, 3000);
        return 0;
    };
    plat_thread* t = nullptr;
    ASSERT_EQ(plat_thread_create(0, routine, &w, &t, nullptr), 0);
    while (!w.started)
        sched_yield();
    EXPECT_EQ(plat_thread_wait(t, 30), 1);   // still waiting
    uint64_t t0 = plat_tick_ms();
    EXPECT_TRUE(plat_semaphore_release(&w.s, 1, nullptr));
    EXPECT_EQ(plat_thread_wait(t, 5000), 0);
    // Far below the waiter's own 3000 ms, so the release ended the wait and not the time-out.
    EXPECT_LT(plat_tick_ms() - t0, 1000u);
    plat_thread_close(t);
    EXPECT_EQ(w.r, plat_sync_ok);
    // The waiter took the single unit, so none is left.
    EXPECT_EQ(plat_semaphore_wait(&w.s, 0), plat_sync_timeout);
}
