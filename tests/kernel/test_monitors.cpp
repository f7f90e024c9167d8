// Monitors: creation and destruction of monitor words, their kind bits,
// the list reset that frees monitors left held by threads that are gone,
// and the lock entries reached through the library's ordinal table.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <atomic>
#include <string.h>
#include "kernel/monitors.h"
#include "kernel/registered_locks.h"
#include "platform/module.h"
#include "tests/support/side_thread.h"
#include "tests/support/watchdog.h"

namespace {

// Copies the state without taking the lock, so the copy is only consistent while no other thread
// changes it. The tests call it after the other thread has finished.
rwlock_state state_of(rwlock* l)
{
    rwlock_state s;
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    memcpy(&s, &l->state, sizeof s);
    return s;
}

// Uses a second thread because the owner could enter its own lock again and would not notice a
// leftover hold. A lock that is still held makes this return false after two seconds.
bool write_then_read_on_another_thread(rwlock* l)
{
    side_thread other([l] {
        rwlock_write(l);
        rwlock_unwrite(l);
        rwlock_read(l);
        rwlock_unread(l);
    });
    return other.finished_within(2000);
}

class Monitors : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

} // namespace

TEST_F(Monitors, CreationKeepsTheKindAndListBitsWithWriterPriorityByDefault)
{
    // The kept flags are given & 0x23, plus 0x02 when neither of the two low bits is set. So 0x4C
    // loses all its bits and becomes 0x02, while 0x21 stays as it is.
    struct { uint32_t given, kept; } cases[] = {
        {0x00, 0x02}, {0x01, 0x01}, {0x02, 0x02}, {0x03, 0x03},
        {0x10, 0x02}, {0x20, 0x22}, {0x21, 0x21}, {0x4C, 0x02},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.given);
        // The word must start out null: creation ends the program on a word already set unless it
        // is told to allow that.
        rwlock* word = nullptr;
        rt_monitor_create(&word, c.given);
        ASSERT_NE(word, nullptr);
        EXPECT_EQ(word->ops, &rt_monitor_ops);
        EXPECT_EQ(word->state.flags, c.kept);
        rt_monitor_destroy(&word, 0);
        EXPECT_EQ(word, nullptr);
    }
}

TEST_F(Monitors, ASetWordIsAcceptedOnlyWithAllowExisting)
{
    rwlock* word = nullptr;
    rt_monitor_create(&word, 0);
    rwlock* first = word;
    rt_monitor_create(&word, rt_monitor_allow_existing);
    EXPECT_EQ(word, first);
    // The failing call runs in a child process, so the word here still holds the first monitor and
    // can be destroyed below.
    EXPECT_EXIT(rt_monitor_create(&word, 0), ::testing::ExitedWithCode(32), "");
    rt_monitor_destroy(&word, 0);

    rt_monitor_destroy(&word, rt_monitor_allow_existing);   // empty: nothing
    EXPECT_EQ(word, nullptr);
    EXPECT_EXIT(rt_monitor_destroy(&word, 0), ::testing::ExitedWithCode(32), "");
}

TEST_F(Monitors, AMonitorExcludesAndWakesThroughItsConditions)
{
    rwlock* word = nullptr;
    rt_monitor_create(&word, 0);
    rwlock_write(word);
    side_thread reader([word] { rwlock_read(word); rwlock_unread(word); });
    side_thread browser([word] { rwlock_browse(word); rwlock_unbrowse(word); });
    // The reader has to be stuck while this thread holds the write lock; 50 ms without finishing
    // is taken as proof of that.
    EXPECT_FALSE(reader.finished_within(50));
    rwlock_unwrite(word);
    EXPECT_TRUE(reader.finished_within(2000));
    EXPECT_TRUE(browser.finished_within(2000));
    rt_monitor_destroy(&word, 0);
}

// A thread ends while holding a monitor (nested, to leave depths behind).
// After the reset the monitor is free, keeps its kind and locks normally;
// a monitor kept out of the list is not touched.
TEST_F(Monitors, ResetFreesListedMonitorsLeftHeldAndKeepsTheirKind)
{
    enum mode { read_mode, browse_mode, write_mode };
    struct { mode held; uint32_t flags; } cases[] = {
        {write_mode, 0}, {browse_mode, 0}, {read_mode, 0}, {write_mode, rwlock_reader_priority},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(int(c.held));
        // Has to come before the creations, since the result of the reset is compared with the
        // flags of one single monitor.
        rt_monitor_list_init();   // the run-time's own monitors leave the list: only these are in it
        rwlock* listed = nullptr;
        rwlock* unlisted = nullptr;
        rt_monitor_create(&listed, c.flags);
        rt_monitor_create(&unlisted, rt_monitor_unlisted);
        // Read back after creation instead of using c.flags, because creation adds the default
        // priority bit.
        uint32_t kind = listed->state.flags;
        side_thread holder([&] {
            for (rwlock* l : {listed, unlisted}) {
                void (*take)(rwlock*) = c.held == write_mode ? rwlock_write
                                       : c.held == browse_mode ? rwlock_browse : rwlock_read;
                take(l);
                // Browse and write are taken twice, so that the reset has to clear nested depths
                // as well as the owner. Read is taken once.
                if (c.held != read_mode)
                    take(l);
            }
        });
        ASSERT_TRUE(holder.finished_within(2000));
        ASSERT_NE(state_of(listed).holders, 0);

        EXPECT_EQ(rt_monitor_list_reset(), kind);

        rwlock_state s = state_of(listed);
        EXPECT_EQ(s.flags, kind);
        // The comparison covers the whole struct with any padding, so the expected value is built
        // by zeroing all bytes and then setting the flags.
        rwlock_state cleared = s;
        memset(&cleared, 0, sizeof cleared);
        cleared.flags = kind;
        EXPECT_EQ(memcmp(&s, &cleared, sizeof s), 0);
        EXPECT_TRUE(write_then_read_on_another_thread(listed));
        // A read taken inside a write is one more level. Each release undoes one level whatever
        // its mode, so two are needed to free the monitor.
        rwlock_write(listed);
        rwlock_read(listed);
        rwlock_release(listed);
        rwlock_release(listed);
        EXPECT_EQ(state_of(listed).holders, 0);

        // The unlisted monitor is still held by the thread that ended, and it is destroyed in that
        // state below.
        EXPECT_NE(state_of(unlisted).holders, 0);
        rt_monitor_destroy(&listed, 0);
        rt_monitor_destroy(&unlisted, 0);
    }
}

// Emptying the list leaves the monitors it knew unlinked: destroying one
// later must not write into the new list.
TEST_F(Monitors, MonitorsForgottenByTheListAreDestroyedWithoutHarmingIt)
{
    // Both ways of emptying the list must cut the old monitor's links. Otherwise destroying it
    // would change neighbours that are no longer its own.
    for (void (*empty)() : {rt_monitor_list_init, rt_monitor_list_tidy}) {
        rwlock* old = nullptr;
        rt_monitor_create(&old, 0);
        empty();
        rwlock* young = nullptr;
        rt_monitor_create(&young, rwlock_reader_priority);
        rt_monitor_destroy(&old, 0);
        side_thread holder([young] { rwlock_write(young); });
        ASSERT_TRUE(holder.finished_within(2000));
        // The result is the kind of young, so destroying old did not drop it from the list. Once
        // young is gone too, the empty list answers 0.
        EXPECT_EQ(rt_monitor_list_reset(), uint32_t(rwlock_reader_priority));
        EXPECT_EQ(state_of(young).holders, 0);
        rt_monitor_destroy(&young, 0);
        EXPECT_EQ(rt_monitor_list_reset(), 0u);
    }
}

// A start or tidy of the run-time empties the list while other threads
// make and destroy monitors: the list lock they hold stays a working lock.
void empty_the_list_while_others_churn()
{
    // Ends the process if a thread hangs on the list lock, so that a deadlock shows as a failed
    // exit code.
    exit_after_ms(10000);
    std::atomic<bool> stop{false};
    auto churn = [&] {
        while (!stop) {
            rwlock* word = nullptr;
            rt_monitor_create(&word, 0);
            rt_monitor_destroy(&word, 0);
        }
    };
    side_thread a(churn);
    side_thread b(churn);
    for (int i = 0; i < 20000; i++)
        (i % 2 ? rt_monitor_list_tidy : rt_monitor_list_init)();
    // The threads leave their loops only after this store, so it must come before the waits. _exit
    // skips the destructors, so a stuck thread cannot hold up the end of the child.
    stop = true;
    _exit(a.finished_within(2000) && b.finished_within(2000) ? 0 : 1);
}

TEST_F(Monitors, TheListIsEmptiedWhileOtherThreadsMakeAndDestroyMonitors)
{
    EXPECT_EXIT(empty_the_list_while_others_churn(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Monitors, AListNodeThatIsNotAMonitorIsAnInternalFailure)
{
    // The second table is an exact copy at another address. The reset still refuses the node, so
    // it goes by the table's address and not by its contents.
    EXPECT_EXIT(
        {
            rwlock* word = nullptr;
            rt_monitor_create(&word, 0);
            static const rwlock_ops other = rt_monitor_ops;
            word->ops = &other;
            rt_monitor_list_reset();
        },
        ::testing::ExitedWithCode(32), "error code: 200,[^\n]*\n[^\n]*in rtsymon, line 278");
}

// The ordinal-only entries of the library are the routines themselves.
TEST(LockOrdinals, TheLibrarysLockEntriesWork)
{
    void* lib = plat_module_open(TARNRUN_LIBRARY);
    ASSERT_NE(lib, nullptr) << plat_module_error();
    // A lambda that returns a value cannot use ASSERT, so a missing entry is only recorded here.
    // The HasFailure check below stops the test before a null pointer is called.
    auto entry = [lib](uint32_t ordinal) {
        void* p = const_cast<void*>(plat_module_symbol_by_ordinal(lib, ordinal));
        EXPECT_NE(p, nullptr) << ordinal;
        return p;
    };
    using lock_op = void (*)(rwlock*);
    auto create = reinterpret_cast<void (*)(rwlock**, uint32_t)>(entry(3002));
    auto destroy = reinterpret_cast<void (*)(rwlock**, uint32_t)>(entry(3003));
    auto read = reinterpret_cast<lock_op>(entry(815));
    auto unread = reinterpret_cast<lock_op>(entry(816));
    auto unwrite = reinterpret_cast<lock_op>(entry(817));
    auto write = reinterpret_cast<lock_op>(entry(818));
    auto browse = reinterpret_cast<lock_op>(entry(825));
    auto unbrowse = reinterpret_cast<lock_op>(entry(826));
    auto release = reinterpret_cast<lock_op>(entry(827));
    auto construct = reinterpret_cast<void (*)(rwlock*, uint32_t, const rwlock_ops*)>(entry(814));
    auto close = reinterpret_cast<lock_op>(entry(813));
    auto lock_init = reinterpret_cast<int (*)(rt_lock*)>(entry(3000));
    auto lock_delete = reinterpret_cast<void (*)(rt_lock*)>(entry(3001));
    ASSERT_FALSE(::testing::Test::HasFailure());

    rwlock* word = nullptr;
    create(&word, 0);
    ASSERT_NE(word, nullptr);
    write(word);
    read(word);
    // A read by the thread that already holds the write lock counts as another write level, hence
    // 2.
    EXPECT_EQ(state_of(word).write_count, 2u);
    unread(word);
    unwrite(word);
    browse(word);
    EXPECT_EQ(state_of(word).browse_count, 1u);
    unbrowse(word);
    read(word);
    EXPECT_EQ(state_of(word).holders, 1);
    release(word);
    EXPECT_EQ(state_of(word).holders, 0);
    destroy(&word, 0);
    EXPECT_EQ(word, nullptr);

    // The library's constructor over this program's monitor table.
    auto* m = static_cast<rt_monitor*>(calloc(1, sizeof(rt_monitor)));
    // The memory comes from calloc because the close below frees it. No priority was given, so the
    // writer priority is added here as well.
    construct(&m->lock, rt_monitor_unlisted, &rt_monitor_ops);
    EXPECT_EQ(m->lock.state.flags, rt_monitor_unlisted | uint32_t(rwlock_writer_priority));
    close(&m->lock);   // frees it

    rt_lock l;
    EXPECT_EQ(lock_init(&l), 0);
    // A lock in use is linked to its neighbours, so next is set after the init and null again
    // after the delete.
    EXPECT_NE(l.next, nullptr);
    lock_delete(&l);
    EXPECT_EQ(l.next, nullptr);
    // Must stay last: the function pointers lead into the library and are dead once it is
    // unloaded.
    plat_module_close(lib);
}
