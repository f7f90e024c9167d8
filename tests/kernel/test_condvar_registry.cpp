// The condition-variable registry: registering and unregistering records,
// the reset that makes the lock and every variable new when the caller is
// the only thread left (in a forked child, where the thread that held the
// lock at the fork is gone), and the reset that does nothing while another
// thread lives.
#include <gtest/gtest.h>
#include <atomic>
#include "kernel/condvar_registry.h"
#include "kernel/run_time_errors.h"
#include "kernel/thread_data.h"
#include "tests/support/forked_child.h"
#include "tests/support/side_thread.h"

namespace {

// A variable's state as a waiter that died inside a wait leaves it.
void spoil(rt_condvar* r)
{
    r->cond.valid = 0;
    r->cond.cond.sequence = 0xDEAD;
}

bool fresh(const rt_condvar* r) { return r->cond.valid == os_cond_valid && r->cond.cond.sequence == 0; }

} // namespace

TEST(CondvarRegistry, RegisterMarksValidAndUnregisterDestroysAndUnlinks)
{
    rt_condvar a{}, b{};
    EXPECT_EQ(rt_condvar_register(&a), 0);
    EXPECT_EQ(rt_condvar_register(&b), 0);
    EXPECT_EQ(a.cond.valid, os_cond_valid);
    EXPECT_TRUE(rt_condvar_is_registered(&a));
    EXPECT_TRUE(rt_condvar_is_registered(&b));

    rt_condvar_unregister(&a);
    EXPECT_FALSE(rt_condvar_is_registered(&a));
    EXPECT_TRUE(rt_condvar_is_registered(&b)) << "the other record stays linked";
    EXPECT_EQ(a.cond.valid, 0u) << "destroyed";
    EXPECT_EQ(os_cond_wake_one(&a.cond), os_cond_not_initialised);

    rt_condvar_unregister(&a);   // not registered: left alone
    EXPECT_FALSE(rt_condvar_is_registered(&a));
    rt_condvar_unregister(&b);
    EXPECT_FALSE(rt_condvar_is_registered(&b));
    EXPECT_EQ(rt_condvar_register(nullptr), os_cond_not_initialised);
    rt_condvar_unregister(nullptr);
}

// The stop of other threads calls the reset itself; a deferring run unit's
// light tidy reaches it through its own word (here with no other thread).
TEST(CondvarRegistry, TheStopAndTheLightTidyResetThroughTheRegistry)
{
    EXPECT_EQ(rt_stop_others_needs.cobdir_lock_reset, &rt_condvar_reset_all);
    ASSERT_NE(rt_error_needs.deferred_tidy, nullptr);
    static rt_condvar a;
    ASSERT_EQ(rt_condvar_register(&a), 0);
    int code = run_forked([] {
        spoil(&a);
        rt_error_needs.deferred_tidy(rt_thread_area_peek());
        return fresh(&a) ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    rt_condvar_unregister(&a);
}

// The parent's side thread holds the registry's lock across the fork; in
// the child that thread does not exist. The reset frees the lock and makes
// every registered variable new; without it the child's next register
// would wait for ever (the run ends as hung).
TEST(CondvarRegistry, ResetAloneMakesTheLockAndEveryVariableNew)
{
    static rt_condvar a, b, gone;
    ASSERT_EQ(rt_condvar_register(&a), 0);
    ASSERT_EQ(rt_condvar_register(&b), 0);
    ASSERT_EQ(rt_condvar_register(&gone), 0);
    rt_condvar_unregister(&gone);

    std::atomic<bool> holding{false}, release{false};
    side_thread holder([&] {
        plat_lock_enter(rt_condvar_registry_lock());
        holding = true;
        while (!release)
            nap_ms(1);
        plat_lock_leave(rt_condvar_registry_lock());
    });
    ASSERT_TRUE(eventually([&] { return holding.load(); }));
    int code = run_forked([] {
        spoil(&a);
        spoil(&b);
        spoil(&gone);
        rt_condvar_reset_all();
        if (!fresh(&a) || !fresh(&b))
            return 1;
        if (gone.cond.valid != 0)
            return 2;   // an unregistered record is not the registry's
        if (!plat_lock_try_enter(rt_condvar_registry_lock()))
            return 3;
        plat_lock_leave(rt_condvar_registry_lock());
        rt_condvar c{};
        if (rt_condvar_register(&c) != 0 || !rt_condvar_is_registered(&c))
            return 4;
        plat_lock held = PLAT_LOCK_INIT;   // the new variable waits and times out
        plat_lock_enter(&held);
        uint64_t deadline = plat_tick_ms() + 5;
        int waited = os_cond_timed_wait(&b.cond, &held, 0, &deadline);
        plat_lock_leave(&held);
        return waited == os_cond_timed_out ? 0 : 5;
    });
    release = true;
    EXPECT_TRUE(holder.finished_within(2000));
    EXPECT_EQ(code, 0);
    rt_condvar_unregister(&a);
    rt_condvar_unregister(&b);
}

TEST(CondvarRegistry, ResetWhileAnotherThreadLivesChangesNothing)
{
    rt_condvar a{};
    ASSERT_EQ(rt_condvar_register(&a), 0);
    std::atomic<bool> release{false};
    side_thread other([&] {
        while (!release)
            nap_ms(1);
    });
    ASSERT_TRUE(other.started());
    spoil(&a);
    rt_condvar_reset_all();
    EXPECT_EQ(a.cond.valid, 0u);
    EXPECT_EQ(a.cond.cond.sequence, 0xDEADu);
    EXPECT_TRUE(rt_condvar_is_registered(&a));
    release = true;
    EXPECT_TRUE(other.finished_within(2000));
    a.cond.valid = os_cond_valid;
    rt_condvar_unregister(&a);
}
