// Condition variables with a validity mark: the mark's answers, deadlines on
// the monotonic tick count, and wake one / wake all without lost wake-ups.
#include <gtest/gtest.h>
#include <atomic>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "os/condition_variables.h"
#include "platform/clock.h"
#include "platform/lock.h"

namespace {

struct waited {
    os_cond cv{};
    plat_lock lock = PLAT_LOCK_INIT;
    int tokens = 0;       // wakes handed out, guarded by lock
    int waiting = 0;      // threads inside their wait loop, guarded by lock
    int served = 0;       // threads that took a token
};

// Waits until a token is there or the deadline passes; answers the last
// wait result (0 once a token is taken).
int take_token(waited& w, const uint64_t* deadline)
{
    plat_lock_enter(&w.lock);
    w.waiting++;
    int rc = 0;
    while (w.tokens == 0) {
        rc = os_cond_timed_wait(&w.cv, &w.lock, 0, deadline);
        if (rc != 0)
            break;
    }
    if (w.tokens > 0) {
        w.tokens--;
        w.served++;
        rc = 0;
    }
    w.waiting--;
    plat_lock_leave(&w.lock);
    return rc;
}

int waiting_now(waited& w)
{
    plat_lock_enter(&w.lock);
    int n = w.waiting;
    plat_lock_leave(&w.lock);
    return n;
}

} // namespace

TEST(ConditionVariables, TheValidityWordAndTheAnswersOfAnUninitialisedOne)
{
    os_cond cv{};
    plat_lock lock = PLAT_LOCK_INIT;
    uint64_t deadline = plat_tick_ms() + 1000;
    struct { const char* what; int (*call)(os_cond*, plat_lock*, const uint64_t*); } cases[] = {
        {"wake one", [](os_cond* c, plat_lock*, const uint64_t*) { return os_cond_wake_one(c); }},
        {"wake all", [](os_cond* c, plat_lock*, const uint64_t*) { return os_cond_wake_all(c); }},
        {"dispose", [](os_cond* c, plat_lock*, const uint64_t*) { return os_cond_dispose(c); }},
        {"timed wait", [](os_cond* c, plat_lock* l, const uint64_t* d) { return os_cond_timed_wait(c, l, 0, d); }},
    };
    plat_lock_enter(&lock);
    for (auto& c : cases) {
        cv.valid = 0x05050504;
        EXPECT_EQ(c.call(&cv, &lock, &deadline), os_cond_not_initialised) << c.what;
    }
    EXPECT_EQ(os_cond_init(&cv), 0);
    EXPECT_EQ(cv.valid, 0x05050505u);
    EXPECT_EQ(os_cond_wake_one(&cv), 0);
    EXPECT_EQ(os_cond_wake_all(&cv), 0);
    EXPECT_EQ(os_cond_dispose(&cv), 0);
    EXPECT_EQ(os_cond_dispose(&cv), os_cond_not_initialised);   // disposed is no longer initialised
    EXPECT_EQ(os_cond_timed_wait(&cv, &lock, 0, &deadline), os_cond_not_initialised);
    plat_lock_leave(&lock);
}

TEST(ConditionVariables, DeadlinesOnTheMonotonicTickCount)
{
    struct { const char* what; int64_t offset_ms; int64_t at_least_ms; int64_t below_ms; } cases[] = {
        {"long past", -100000, 0, 500},
        {"just past", -1, 0, 500},
        {"now", 0, 0, 500},
        {"soon", 150, 140, 2000},
    };
    for (auto& c : cases) {
        waited w;
        os_cond_init(&w.cv);
        uint64_t start = plat_tick_ms();
        uint64_t deadline = uint64_t(int64_t(start) + c.offset_ms);
        EXPECT_EQ(take_token(w, &deadline), os_cond_timed_out) << c.what;
        int64_t took = int64_t(plat_tick_ms() - start);
        EXPECT_GE(took, c.at_least_ms) << c.what;
        EXPECT_LT(took, c.below_ms) << c.what;
    }
}

TEST(ConditionVariables, LockIsHeldAgainAfterATimeOut)
{
    waited w;
    os_cond_init(&w.cv);
    uint64_t deadline = plat_tick_ms() + 20;
    plat_lock_enter(&w.lock);
    EXPECT_EQ(os_cond_timed_wait(&w.cv, &w.lock, 0, &deadline), os_cond_timed_out);
    std::atomic<int> got{-1};
    std::thread other([&] { got = plat_lock_try_enter(&w.lock) ? 1 : 0; if (got) plat_lock_leave(&w.lock); });
    other.join();
    EXPECT_EQ(got.load(), 0);
    plat_lock_leave(&w.lock);
}

TEST(ConditionVariables, WakeOneServesOneWaiterAndWakeAllServesEvery)
{
    constexpr int n = 4;
    struct { const char* what; bool all; bool with_deadline; } cases[] = {
        {"one, no limit", false, false}, {"one, deadline", false, true},
        {"all, no limit", true, false}, {"all, deadline", true, true}};
    for (auto& c : cases) {
        waited w;
        os_cond_init(&w.cv);
        uint64_t deadline = plat_tick_ms() + 20000;
        const uint64_t* d = c.with_deadline ? &deadline : nullptr;
        std::vector<std::thread> threads;
        std::atomic<int> results_ok{0};
        for (int i = 0; i < n; i++)
            threads.emplace_back([&] { if (take_token(w, d) == 0) results_ok++; });
        while (waiting_now(w) != n)
            usleep(1000);
        if (c.all) {
            plat_lock_enter(&w.lock);
            w.tokens = n;
            EXPECT_EQ(os_cond_wake_all(&w.cv), 0);
            plat_lock_leave(&w.lock);
        } else {
            for (int i = 0; i < n; i++) {
                plat_lock_enter(&w.lock);
                w.tokens++;
                EXPECT_EQ(os_cond_wake_one(&w.cv), 0);
                plat_lock_leave(&w.lock);
                // One wake serves one waiter; the next wake follows it.
                while (true) {
                    plat_lock_enter(&w.lock);
                    int served = w.served;
                    plat_lock_leave(&w.lock);
                    if (served == i + 1)
                        break;
                    usleep(1000);
                }
            }
        }
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(results_ok.load(), n) << c.what;
        EXPECT_EQ(w.served, n) << c.what;
    }
}

TEST(ConditionVariables, AWakeBetweenTheTestAndTheWaitIsNotLost)
{
    // The waker takes the lock only after the waiter released it inside the
    // wait: the wake must reach a waiter that has not yet slept.
    for (int round = 0; round < 200; round++) {
        waited w;
        os_cond_init(&w.cv);
        std::thread waker([&] {
            while (waiting_now(w) != 1)
                sched_yield();
            plat_lock_enter(&w.lock);
            w.tokens = 1;
            os_cond_wake_one(&w.cv);
            plat_lock_leave(&w.lock);
        });
        uint64_t deadline = plat_tick_ms() + 10000;
        EXPECT_EQ(take_token(w, &deadline), 0) << round;
        waker.join();
    }
}
