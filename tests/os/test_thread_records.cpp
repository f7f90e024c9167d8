// Thread records: start, end, join, detach, kill, validity and the records
// of host threads. Pointers to released records are handed back to the
// operations on purpose: they must be refused without being read (ASan).
#include <gtest/gtest.h>
#include <atomic>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "os/library_attach.h"
#include "os/thread_keys.h"
#include "os/thread_records.h"
#include "platform/clock.h"
#include "platform/cond.h"
#include "platform/lock.h"
#include "platform/thread.h"

namespace {

// A thread that runs until the test opens its gate.
struct gate {
    // Set after seen_record and seen_identity, so a test that has seen entered at 1 may read both
    // of them.
    std::atomic<int> entered{0};
    std::atomic<int> open{0};
    std::atomic<int> after{0};   // the routine got past the gate
    std::atomic<os_thread_record*> seen_record{nullptr};
    std::atomic<uint32_t> seen_identity{0};
    std::atomic<uint32_t> late_identity{0};   // asked for after the gate
    // Needs no atomic: a test writes it before it opens the gate, and the routine reads it only
    // after it has seen the gate open.
    int result = 0;
};

// The order of the steps is a contract with the tests: publish what was seen, announce entry,
// wait, and touch the gate for the last time when storing late_identity.
int gated(void* p)
{
    auto* g = static_cast<gate*>(p);
    g->seen_record = os_thread_record_current();
    g->seen_identity = os_thread_identity();
    g->entered = 1;
    // Spins instead of using a platform wait. The kill tests rely on this, as a thread held here
    // runs on after it has been killed.
    while (!g->open)
        sched_yield();
    g->after = 1;
    // Copied out first, because a test may destroy the gate as soon as late_identity is no longer
    // zero.
    int result = g->result;
    g->late_identity = os_thread_identity();   // the last touch of the gate
    return result;
}

int exits_with_nine(void*)
{
    os_thread_exit(9);
    return 1;   // not reached
}

// Checks the condition about once a millisecond and gives up after the limit, 5 seconds by
// default. The condition is tested before the clock, so one that came true during the last sleep
// still counts.
template <class P> bool eventually(P done, int ms = 5000)
{
    uint64_t end = plat_tick_ms() + uint64_t(ms);
    while (!done()) {
        if (plat_tick_ms() > end)
            return false;
        usleep(1000);
    }
    return true;
}

// Reads of a record the test knows to be live, under the record lock.
uint32_t state_of(os_thread_record* r)
{
    // Other threads change the state under this lock, so it is read under it too. The lock does
    // not keep the record alive afterwards: the test must know that nobody can release it during
    // the call.
    plat_lock_enter(&os_thread_record_lock);
    uint32_t s = r->state;
    plat_lock_leave(&os_thread_record_lock);
    return s;
}

plat_thread* handle_of(os_thread_record* r)
{
    plat_lock_enter(&os_thread_record_lock);
    // Duplicated while the lock is held, so the caller owns a handle of its own. It can wait on it
    // and read the exit code after the record is gone, and must close it with plat_thread_close.
    plat_thread* h = plat_thread_dup(r->handle);
    plat_lock_leave(&os_thread_record_lock);
    return h;
}

// Released: the pointer is refused with 0x1002 without being read.
bool is_gone(os_thread_record* r) { return kQt_os_thread_id_valid(&r, 0) == os_thread_gone; }

// Returns once the thread has entered the routine. If the gate was opened beforehand, the thread
// may be at its end by then, but its record stays until it is joined, detached or killed.
os_thread_record* start_gated(gate& g)
{
    os_thread_record* r = nullptr;
    EXPECT_EQ(os_thread_start(&r, gated, &g, 0), os_thread_ok);
    EXPECT_TRUE(eventually([&] { return g.entered.load() == 1; }));
    return r;
}

} // namespace

TEST(ThreadRecords, StartRunsTheRoutineOnItsOwnRecordAndJoinGivesTheExitCode)
{
    struct { const char* how; os_thread_routine routine; uint32_t stack; uint32_t code; } cases[] = {
        {"routine returns", gated, 0, 7},
        {"routine returns, own stack size", gated, 256 * 1024, 7},
        {"routine calls os_thread_exit", exits_with_nine, 0, 9},
    };
    for (auto& c : cases) {
        // The gate is open before the start, so the thread runs straight through. Its record can
        // still be read below, as only the join releases it.
        gate g;
        g.result = 7;
        g.open = 1;
        os_thread_record* r = nullptr;
        ASSERT_EQ(os_thread_start(&r, c.routine, &g, c.stack), os_thread_ok) << c.how;
        ASSERT_NE(r, nullptr);
        EXPECT_NE(r->thread_id, 0u);
        EXPECT_EQ(r->start, c.routine);
        EXPECT_EQ(r->argument, &g);
        // exits_with_nine never touches the gate, so waiting for entered would only run into the
        // time limit.
        if (c.routine == gated) {
            EXPECT_TRUE(eventually([&] { return g.entered.load() == 1; }));
            EXPECT_EQ(g.seen_record.load(), r) << c.how;   // the new thread's slot names its record
            // The identity is the low 32 bits of the record's address: a record at 0x7F0012345678
            // would have the identity 0x12345678.
            EXPECT_EQ(g.seen_identity.load(), uint32_t(uintptr_t(r))) << c.how;
        }
        uint32_t code = 0;
        EXPECT_EQ(os_thread_join(r, &code), os_thread_ok) << c.how;
        EXPECT_EQ(code, c.code) << c.how;
        EXPECT_TRUE(is_gone(r)) << c.how;
    }
}

// The second argument of the validity call chooses the question. With 0 the record only has to
// exist; with 1 the thread must not have ended either. The two answers differ only between the end
// of the routine and the join.
TEST(ThreadRecords, StatesAndValidityThroughTheLifecycle)
{
    gate g;
    os_thread_record* r = start_gated(g);
    EXPECT_EQ(state_of(r), os_thread_running);
    EXPECT_EQ(kQt_os_thread_id_valid(&r, 0), os_thread_ok);
    EXPECT_EQ(kQt_os_thread_id_valid(&r, 1), os_thread_ok);
    g.open = 1;
    // Opening the gate only lets the routine return. The thread marks its record as ended some
    // time later, hence the polling.
    ASSERT_TRUE(eventually([&] { return state_of(r) == os_thread_ended; }));
    // The routine has returned and nobody joined yet.
    EXPECT_EQ(kQt_os_thread_id_valid(&r, 0), os_thread_ok);
    EXPECT_EQ(kQt_os_thread_id_valid(&r, 1), os_thread_gone);
    EXPECT_EQ(os_thread_join(r, nullptr), os_thread_ok);   // the exit code is optional
    EXPECT_EQ(kQt_os_thread_id_valid(&r, 0), os_thread_gone);
    EXPECT_EQ(kQt_os_thread_id_valid(&r, 1), os_thread_gone);
}

TEST(ThreadRecords, DetachOfARunningThreadLetsItFreeItsRecordAtTheEnd)
{
    gate g;
    os_thread_record* r = start_gated(g);
    // Taken before the detach, because the record vanishes when the thread ends and the handle in
    // it can then no longer be reached.
    plat_thread* h = handle_of(r);
    EXPECT_EQ(os_thread_tidy(&r), os_thread_ok);
    EXPECT_EQ(state_of(r), os_thread_detached);
    // A detached thread has no joiner, so a second detach and a join are both refused. The record
    // is still valid, as the thread is running.
    EXPECT_EQ(os_thread_tidy(&r), os_thread_is_detached);
    EXPECT_EQ(os_thread_join(r, nullptr), os_thread_is_detached);
    EXPECT_EQ(kQt_os_thread_id_valid(&r, 0), os_thread_ok);
    EXPECT_EQ(kQt_os_thread_id_valid(&r, 1), os_thread_ok);
    g.result = 3;
    g.open = 1;
    // Waiting on the handle takes the place of the join, which a detached thread refuses. It also
    // makes sure the thread is done with the gate on this stack.
    EXPECT_EQ(plat_thread_wait(h, 5000), 0);
    EXPECT_EQ(plat_thread_exit_code(h), 3u);
    EXPECT_TRUE(is_gone(r));   // released by the thread itself as it ended
    plat_thread_close(h);
}

TEST(ThreadRecords, DetachOfAnEndedThreadFreesItAtOnce)
{
    gate g;
    g.open = 1;
    os_thread_record* r = start_gated(g);
    ASSERT_TRUE(eventually([&] { return state_of(r) == os_thread_ended; }));
    // The thread has ended and can no longer free its record itself, so here the detach does it.
    // From then on the pointer is answered with os_thread_gone.
    EXPECT_EQ(os_thread_tidy(&r), os_thread_ok);
    EXPECT_TRUE(is_gone(r));
    EXPECT_EQ(os_thread_join(r, nullptr), os_thread_gone);
    EXPECT_EQ(os_thread_tidy(&r), os_thread_gone);
}

// Joiners compete for the record, and exactly one gets the exit code. Waits on the handle do not
// compete: each of them succeeds, before and after the record is released.
TEST(ThreadRecords, SeveralJoinersAndHandleWaitersOneJoinWins)
{
    gate g;
    g.result = 11;
    os_thread_record* r = start_gated(g);
    plat_thread* h = handle_of(r);
    constexpr int n = 3;
    std::atomic<int> started{0};
    // Each waiter writes only its own element, and the elements are read after all waiters have
    // been joined, so no lock is needed.
    uint32_t join_rc[n], codes[n] = {}, wait_rc[n];
    std::vector<std::thread> waiters;
    for (int i = 0; i < n; i++) {
        waiters.emplace_back([&, i] { started++; join_rc[i] = os_thread_join(r, &codes[i]); });
        waiters.emplace_back([&, i] { started++; wait_rc[i] = uint32_t(plat_thread_wait(h, 5000)); });
    }
    ASSERT_TRUE(eventually([&] { return started.load() == 2 * n; }));
    // The pause only makes it likely that all are waiting when the gate opens. A joiner that comes
    // late gets os_thread_gone, which the checks below accept as well.
    usleep(20000);   // let them reach their waits
    g.open = 1;
    for (auto& w : waiters)
        w.join();
    int won = 0;
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(wait_rc[i], 0u);
        if (join_rc[i] == os_thread_ok) {
            won++;
            EXPECT_EQ(codes[i], 11u);
        } else {
            // Woken with the others, or came after the release: released.
            EXPECT_EQ(join_rc[i], os_thread_gone);
        }
    }
    EXPECT_EQ(won, 1);
    // The handle is a duplicate and outlives the record. A limit of 0 only asks, and -1 waits
    // without limit; both return at once for a thread that has ended.
    EXPECT_EQ(plat_thread_wait(h, 0), 0);   // and after the end, as often as asked
    EXPECT_EQ(plat_thread_wait(h, -1), 0);
    EXPECT_EQ(plat_thread_exit_code(h), 11u);
    plat_thread_close(h);
    EXPECT_EQ(os_thread_join(r, nullptr), os_thread_gone);
}

TEST(ThreadRecords, ReleasedForeignAndNullPointersAreRefused)
{
    gate g;
    g.open = 1;
    os_thread_record* released = start_gated(g);
    ASSERT_EQ(os_thread_join(released, nullptr), os_thread_ok);
    // This record has plausible contents but was never made by os_thread_start. It must be refused
    // for its address, whatever its fields say.
    os_thread_record foreign = {os_thread_running, plat_thread_current_id(), nullptr, gated, nullptr, 0};
    os_thread_record* foreign_ptr = &foreign;
    os_thread_record* null_ptr = nullptr;
    struct { const char* what; os_thread_record* r; uint32_t code; } cases[] = {
        {"released", released, os_thread_gone},
        {"foreign", foreign_ptr, os_thread_not_a_record},
        {"null", null_ptr, os_thread_not_a_record}};
    for (auto& c : cases) {
        // Detach and the validity call take the address of the pointer, so each case works on a
        // copy and the table stays as it is.
        os_thread_record* r = c.r;
        EXPECT_EQ(os_thread_join(r, nullptr), c.code) << c.what;
        EXPECT_EQ(os_thread_tidy(&r), c.code) << c.what;
        EXPECT_EQ(os_thread_kill(r), c.code) << c.what;
        EXPECT_EQ(kQt_os_thread_id_valid(&r, 0), c.code) << c.what;
        EXPECT_EQ(kQt_os_thread_id_valid(&r, 1), c.code) << c.what;
    }
    // Here the address of the pointer is itself null, which must be caught before the pointer is
    // fetched through it.
    EXPECT_EQ(os_thread_tidy(nullptr), os_thread_not_a_record);
    EXPECT_EQ(kQt_os_thread_id_valid(nullptr, 1), os_thread_not_a_record);
    EXPECT_EQ(foreign.state, os_thread_running);   // untouched
}

TEST(ThreadRecords, FailedStartLeavesNothing)
{
    struct { const char* what; os_thread_routine routine; uint32_t stack; uint32_t rc; } cases[] = {
        {"stack larger than the address space", gated, 0xFFF00000u, os_thread_no_resources},
        {"no routine", nullptr, 0, os_thread_bad_argument},
    };
    for (auto& c : cases) {
        gate g;
        // Starts as a non-null pointer, so the null found afterwards must have been stored by the
        // failed start.
        os_thread_record* r = reinterpret_cast<os_thread_record*>(&g);
        EXPECT_EQ(os_thread_start(&r, c.routine, &g, c.stack), c.rc) << c.what;
        EXPECT_EQ(r, nullptr) << c.what;
        EXPECT_EQ(g.entered.load(), 0) << c.what;
    }
    EXPECT_EQ(os_thread_start(nullptr, gated, nullptr, 0), os_thread_bad_argument);
}

// The host thread comes from std::thread, so it begins without a record. Asking for the current
// record does not make one; asking for the identity or the handle does.
TEST(ThreadRecords, AHostThreadGetsARecordOnDemandAndLosesItAtDetach)
{
    os_thread_record* made = nullptr;
    std::atomic<int> after_exit{0};
    std::thread host([&] {
        EXPECT_EQ(os_thread_record_current(), nullptr);
        uint32_t id = os_thread_identity();   // makes the record
        made = os_thread_record_current();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(id, uint32_t(uintptr_t(made)));
        EXPECT_EQ(os_thread_identity(), id);
        EXPECT_EQ(made->state, os_thread_running);
        EXPECT_EQ(made->thread_id, plat_thread_current_id());
        EXPECT_EQ(made->start, nullptr);
        // For a host thread, disowning hands back the record and leaves it in place: it is still
        // the current one further down.
        EXPECT_EQ(os_thread_disown(), made);
        os_thread_exit(5);   // not a thread the run-time started: returns
        after_exit = 1;
        EXPECT_EQ(os_thread_record_current(), made);
    });
    host.join();   // returns after the thread's detach
    EXPECT_EQ(after_exit.load(), 1);
    // The thread never released the record itself, so its detach must have done so, and without
    // raising an error.
    EXPECT_TRUE(is_gone(made));

    // The same with the other call that makes a record: no identity was asked for before it.
    os_thread_record* direct = nullptr;
    std::thread second([&] {
        direct = os_thread_handle_current();
        ASSERT_NE(direct, nullptr);
        EXPECT_EQ(os_thread_record_current(), direct);
    });
    second.join();
    EXPECT_TRUE(is_gone(direct));
}

TEST(ThreadRecords, IdentityHookAnswersFirstUnlessItAnswersZero)
{
    // Static, because the hook is a plain function pointer and its lambda may not capture a local
    // variable.
    static uint32_t answer;
    os_thread_identity_hook = [] { return answer; };
    answer = 0x1234;
    EXPECT_EQ(os_thread_identity(), 0x1234u);
    // Zero means that the hook has no answer, so the identity falls back to the address of the
    // thread's own record.
    answer = 0;
    uint32_t id = os_thread_identity();
    // The hook is process-wide, so it is removed before the checks and cannot answer for later
    // tests.
    os_thread_identity_hook = nullptr;
    EXPECT_EQ(id, uint32_t(uintptr_t(os_thread_record_current())));
    EXPECT_NE(id, 0u);
}

TEST(ThreadRecords, ADisownedThreadEndsAsAHostThread)
{
    struct disowner {
        static int run(void* p)
        {
            auto* g = static_cast<gate*>(p);
            // After this the run-time no longer counts the thread as one it started. Returning
            // from the routine neither marks the record as ended nor leaves it for a joiner.
            g->seen_record = os_thread_disown();
            while (!g->open)
                sched_yield();
            return 4;
        }
    };
    gate g;
    os_thread_record* r = nullptr;
    ASSERT_EQ(os_thread_start(&r, disowner::run, &g, 0), os_thread_ok);
    // The record can still be read here, because the thread cannot end before the gate is opened
    // further down.
    plat_thread* h = handle_of(r);
    ASSERT_TRUE(eventually([&] { return g.seen_record.load() != nullptr; }));
    EXPECT_EQ(g.seen_record.load(), r);
    // A join never sees it "ended": it finds the record released after the
    // wait, or, when the thread was quicker, before it.
    std::thread opener([&] { usleep(20000); g.open = 1; });
    // The gate opens 20 ms later on another thread, since this one is blocked in the join until
    // then.
    uint32_t rc = os_thread_join(r, nullptr);
    opener.join();
    EXPECT_EQ(rc, os_thread_gone);
    EXPECT_EQ(plat_thread_wait(h, 5000), 0);
    EXPECT_EQ(plat_thread_exit_code(h), 4u);
    EXPECT_TRUE(eventually([&] { return is_gone(r); }));     // freed at its detach, no error 164
    plat_thread_close(h);
}

// Four threads start, join and detach in turn while a fifth keeps asking about the record started
// last. The test looks for crashes and impossible answers, not for a certain order of events.
TEST(ThreadRecords, ConcurrentStartsJoinsDetachesAndChecksStayConsistent)
{
    constexpr int workers = 4, rounds = 40;
    std::atomic<os_thread_record*> recent{nullptr};
    std::atomic<int> stop{0};
    std::thread checker([&] {
        while (!stop) {
            // A copy, because the validity call needs the address of an ordinary pointer, and
            // recent may change at any moment.
            os_thread_record* r = recent.load();   // often already released
            uint32_t rc = kQt_os_thread_id_valid(&r, 1);
            // All three answers are possible: not a record while recent is still null, ok for a
            // thread that is running, and gone once it has ended or been released.
            EXPECT_TRUE(rc == os_thread_ok || rc == os_thread_gone || rc == os_thread_not_a_record) << rc;
        }
    });
    std::vector<std::thread> pool;
    for (int w = 0; w < workers; w++)
        pool.emplace_back([&, w] {
            for (int i = 0; i < rounds; i++) {
                gate g;
                g.open = 1;
                // Gives each start its own exit code, so a join that got another thread's code
                // shows: worker 2 in round 5 expects 2005.
                g.result = w * 1000 + i;
                os_thread_record* r = nullptr;
                ASSERT_EQ(os_thread_start(&r, gated, &g, 0), os_thread_ok);
                recent = r;
                // Odd rounds join, even rounds detach, so both ways of releasing a record overlap
                // between the workers.
                if (i % 2) {
                    uint32_t code = 0;
                    EXPECT_EQ(os_thread_join(r, &code), os_thread_ok);
                    EXPECT_EQ(code, uint32_t(w * 1000 + i));
                } else {
                    EXPECT_EQ(os_thread_tidy(&r), os_thread_ok);
                    // The gate lives on this stack: wait until the thread is past it.
                    EXPECT_TRUE(eventually([&] { return g.late_identity.load() != 0; }));
                }
            }
        });
    for (auto& t : pool)
        t.join();
    // The checker is stopped only after all workers are done, so it runs against their whole
    // activity.
    stop = 1;
    checker.join();
}

namespace {

struct blocked {
    plat_lock lock;
    plat_cond cond;
    std::atomic<int> waiting{0};
    std::atomic<int> returned{0};
};

int wait_forever(void* p)
{
    auto* b = static_cast<blocked*>(p);
    plat_lock_enter(&b->lock);
    // Set while the lock is held. Whoever sees it and then gets the lock knows that the wait has
    // given the lock up, so the thread is inside the wait.
    b->waiting = 1;
    // A condition wait may return without a signal, so the loop goes back into it.
    for (;;)
        plat_cond_wait(&b->cond, &b->lock, -1);   // only a kill ends this
    b->returned = 1;
    return 1;
}

} // namespace

TEST(ThreadRecordsKill, AThreadBlockedInAConditionWaitEndsAndItsRecordIsGone)
{
    // Run once for a joinable thread and once for a detached one. The kill releases the record in
    // both cases, so no join or detach follows it.
    for (bool detach_first : {false, true}) {
        blocked b;
        plat_lock_init(&b.lock);
        plat_cond_init(&b.cond);
        os_thread_record* r = nullptr;
        ASSERT_EQ(os_thread_start(&r, wait_forever, &b, 0), os_thread_ok);
        plat_thread* h = handle_of(r);
        ASSERT_TRUE(eventually([&] { return b.waiting.load() == 1; }));
        plat_lock_enter(&b.lock);   // the thread is in its wait now
        plat_lock_leave(&b.lock);
        if (detach_first) {
            ASSERT_EQ(os_thread_tidy(&r), os_thread_ok);
        }
        EXPECT_EQ(os_thread_kill(r), os_thread_ok);
        EXPECT_TRUE(is_gone(r));
        EXPECT_EQ(os_thread_kill(r), os_thread_gone);
        // The lock and the condition live on this stack, so the thread must really have ended
        // before they go out of scope.
        EXPECT_EQ(plat_thread_wait(h, 5000), 0);
        // A killed thread has exit code 0.
        EXPECT_EQ(plat_thread_exit_code(h), 0u);
        EXPECT_EQ(b.returned.load(), 0);
        EXPECT_TRUE(plat_lock_try_enter(&b.lock));   // ended outside the lock
        plat_lock_leave(&b.lock);
        plat_thread_close(h);
        plat_lock_destroy(&b.lock);
    }
}

// A kill takes the record away at once, but a thread that is in no platform wait keeps running.
// Whatever it does afterwards must not reach a new record, even one at the same address.
TEST(ThreadRecordsKill, AKilledThreadThatRunsOnDoesNotTouchTheRecordThatTookItsPlace)
{
    gate killed_gate;
    killed_gate.result = 6;
    os_thread_record* killed = start_gated(killed_gate);
    plat_thread* killed_handle = handle_of(killed);
    // Returns while the killed thread is still spinning at its gate. The gate must therefore stay
    // in place until the wait on the handle has returned.
    EXPECT_EQ(os_thread_kill(killed), os_thread_ok);

    // A new record, likely at the address just freed.
    gate next_gate;
    next_gate.result = 8;
    os_thread_record* next = start_gated(next_gate);

    // The killed thread is in no platform wait: it runs on, asks for its
    // identity, returns, and ends in os_thread_exit.
    killed_gate.open = 1;
    EXPECT_EQ(plat_thread_wait(killed_handle, 5000), 0);
    EXPECT_EQ(plat_thread_exit_code(killed_handle), 0u);   // ended by the kill, not with 6
    EXPECT_EQ(killed_gate.after.load(), 1);
    // The thread must not take the new record for its own, although the addresses may be equal. It
    // must not get 0xFFFFFFFF either, the answer given when there is no thread-key table.
    EXPECT_NE(killed_gate.late_identity.load(), uint32_t(uintptr_t(next)));
    EXPECT_NE(killed_gate.late_identity.load(), 0xFFFFFFFFu);
    plat_thread_close(killed_handle);

    EXPECT_EQ(kQt_os_thread_id_valid(&next, 1), os_thread_ok);
    // If the end of the killed thread had marked the record at the old address, the new thread
    // would show as ended here while it is still at its gate.
    EXPECT_EQ(state_of(next), os_thread_running);
    next_gate.open = 1;
    uint32_t code = 0;
    EXPECT_EQ(os_thread_join(next, &code), os_thread_ok);
    EXPECT_EQ(code, 8u);
}

TEST(ThreadRecordsKill, EndedAndReleasedRecordsAreNotKilled)
{
    gate g;
    g.open = 1;
    os_thread_record* r = start_gated(g);
    ASSERT_TRUE(eventually([&] { return state_of(r) == os_thread_ended; }));
    // An ended thread cannot be killed, and the refusal leaves the record for its joiner. The
    // answer is os_thread_not_a_record while the record exists and os_thread_gone after the join.
    EXPECT_EQ(os_thread_kill(r), os_thread_not_a_record);
    EXPECT_EQ(state_of(r), os_thread_ended);
    // Starts as 1, so the 0 checked below must have been stored by the join.
    uint32_t code = 1;
    EXPECT_EQ(os_thread_join(r, &code), os_thread_ok);   // still there for its joiner
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(os_thread_kill(r), os_thread_gone);
}

// A thread the run-time started must leave through os_thread_exit or be
// disowned before its detach: error 164, which ends the process with 32
// while no kernel has registered its raise routine.
namespace {

int drops_its_own_record(void*)
{
    // The record is dropped while the thread is still one the run-time started, so the normal
    // return that follows arrives at the detach without it.
    os_thread_record_drop();
    return 0;
}

// Ends the thread through the platform call, so the work os_thread_exit does on the record is
// skipped and the detach finds it undone.
int leaves_without_os_thread_exit(void*) { plat_thread_exit(3); }

[[noreturn]] void run_and_join(os_thread_routine routine)
{
    os_thread_record* r = nullptr;
    if (os_thread_start(&r, routine, nullptr, 0) == os_thread_ok)
        os_thread_join(r, nullptr);
    // The thread's handle may count as ended while its raise still shuts the
    // run-time down: give that exit the time to finish first.
    usleep(2000000);
    // Reached only if no error ended the process. Code 0 then differs from the expected 32 and the
    // test fails instead of hanging.
    _exit(0);
}

} // namespace

TEST(ThreadRecordsDeathTest, AStartedThreadReachingDetachRaises164)
{
    // The child starts the program anew, so the error ends a process that has run no other test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_and_join(drops_its_own_record), ::testing::ExitedWithCode(32), "error code: 164,");
    EXPECT_EXIT(run_and_join(leaves_without_os_thread_exit), ::testing::ExitedWithCode(32), "error code: 164,");
}

TEST(ThreadRecordsDeathTest, WithoutAThreadKeyTableTheIdentityIsMinusOne)
{
    // Shutting the facility down empties the table for the whole process, so this must happen in a
    // child. Without the table a thread has no place to keep its record: the identity is all ones,
    // and no record is found.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            thread_keys_shutdown_call();
            _exit(os_thread_identity() == 0xFFFFFFFFu && os_thread_record_current() == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
