// Read-write locks over a table of our own: modes, nesting, conversions,
// closed locks, and a stress run that checks readers never see a half-made
// write.
#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <sched.h>
#include <string.h>
#include <string>
#include <vector>
#include "kernel/rwlock.h"
#include "platform/cond.h"
#include "platform/lock.h"
#include "platform/thread.h"
#include "tests/support/side_thread.h"

namespace {

// A lock with a plain table that counts every call made through it.
struct test_lock {
    rwlock lock;   // first: the table's routines receive its address
    plat_lock cs;
    // Indexed by condition number less one, so the lock may name conditions 1 and 2 and no others.
    plat_cond conds[2];
    // Atomic because the routines below count a call before they take cs, so two threads may add
    // at the same moment.
    std::atomic<int> calls{0};
    std::atomic<int> disposed{0};
};

// The cast holds only while the rwlock sits at offset zero; a member placed before it would send
// every routine below to the wrong lock, conditions and counters.
test_lock* of(rwlock* l) { return reinterpret_cast<test_lock*>(l); }

// The table's own routine stores the flags in the state, so flags given at construction take
// effect through this line and not elsewhere in the table.
void t_initialise(rwlock* l, uint32_t flags, uint32_t)
{
    of(l)->calls++;
    l->state.flags = flags;
    plat_lock_init(&of(l)->cs);
    plat_cond_init(&of(l)->conds[0]);
    plat_cond_init(&of(l)->conds[1]);
}
void t_dispose(rwlock* l)
{
    of(l)->calls++;
    // Counted apart from calls so that a test can tell that closing a lock twice disposed of it
    // once.
    of(l)->disposed++;
    plat_lock_destroy(&of(l)->cs);
}
void t_enter(rwlock* l) { of(l)->calls++; plat_lock_enter(&of(l)->cs); }
void t_leave(rwlock* l) { of(l)->calls++; plat_lock_leave(&of(l)->cs); }
// Condition 1 becomes conds[0] and condition 2 conds[1]; a zero would index before the array. The
// wait is given cs, so the caller must have entered it through t_enter.
void t_wait(rwlock* l, uint32_t c) { of(l)->calls++; plat_cond_wait(&of(l)->conds[c - 1], &of(l)->cs, -1); }
void t_wake_all(rwlock* l, uint32_t c) { of(l)->calls++; plat_cond_wake_all(&of(l)->conds[c - 1]); }
void t_wake_one(rwlock* l, uint32_t c) { of(l)->calls++; plat_cond_wake_one(&of(l)->conds[c - 1]); }

// Filled by position. Several of these routines share one signature, so two entries in the wrong
// order would still compile and only show as a hang or a failed test.
const rwlock_ops test_ops = {t_initialise, t_dispose, t_enter, t_leave, t_wait, t_wake_all, t_wake_one};

// The values index the three arrays below, so the order must be the same in all four: write_mode
// is 2 and picks "write", rwlock_write and rwlock_unwrite.
enum mode { read_mode, browse_mode, write_mode };
const char* const mode_name[] = {"read", "browse", "write"};
void (*const lock_in[])(rwlock*) = {rwlock_read, rwlock_browse, rwlock_write};
void (*const unlock_in[])(rwlock*) = {rwlock_unread, rwlock_unbrowse, rwlock_unwrite};

// Copies the state without entering the lock, so fields that other threads are changing may come
// from different moments. Check only fields that are settled by then, or poll until they are.
rwlock_state snapshot(const rwlock* l)
{
    rwlock_state s;
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    memcpy(&s, &l->state, sizeof s);
    return s;
}

uint32_t load(const uint32_t& w) { return __atomic_load_n(&w, __ATOMIC_ACQUIRE); }

// Each test gets a fresh lock with flags 0. Tests that need a priority write state.flags directly,
// and do so while the lock is free and no other thread uses it.
class RwLock : public ::testing::Test {
  protected:
    void SetUp() override { rwlock_construct(&t.lock, 0, &test_ops); }
    void TearDown() override { rwlock_close(&t.lock); }
    // Free: no holds, no owner, no one counted as waiting.
    void expect_free()
    {
        rwlock_state s = snapshot(&t.lock);
        EXPECT_EQ(s.holders, 0);
        // The owner words are checked as well as the counts, so an unlock that brings the counts
        // to zero but leaves an owner behind is caught.
        EXPECT_EQ(s.owner_process, 0u);
        EXPECT_EQ(s.owner_thread, 0u);
        EXPECT_EQ(s.write_count, 0u);
        EXPECT_EQ(s.browse_count, 0u);
        EXPECT_EQ(s.waiting_readers + s.waiting_writers + s.waiting_converters, 0u);
    }
    rwlock* lock() { return &t.lock; }
    test_lock t;
};

} // namespace

TEST_F(RwLock, ModesAdmitOrExcludeOneAnother)
{
    // The table is complete, three held modes by three asked. Read and browse go together in
    // either order, a second browse is refused, and write goes with nothing.
    struct { mode held, asked; bool admitted; } cases[] = {
        {read_mode, read_mode, true},     {read_mode, browse_mode, true},    {read_mode, write_mode, false},
        {browse_mode, read_mode, true},   {browse_mode, browse_mode, false}, {browse_mode, write_mode, false},
        {write_mode, read_mode, false},   {write_mode, browse_mode, false},  {write_mode, write_mode, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(mode_name[c.held]) + " held, " + mode_name[c.asked] + " asked");
        lock_in[c.held](lock());
        // The thread unlocks at once after locking, so whether it finished tells whether it was
        // admitted.
        side_thread other([&] {
            lock_in[c.asked](lock());
            unlock_in[c.asked](lock());
        });
        // An admitted thread gets 2000 ms so that a slow machine does not fail the test. A refused
        // one is meant to stay blocked, so each refused case costs the full 100 ms.
        EXPECT_EQ(other.finished_within(c.admitted ? 2000 : 100), c.admitted);
        unlock_in[c.held](lock());
        // Once the hold is gone even a refused request must get through, which shows that it was
        // waiting and had not been lost.
        EXPECT_TRUE(other.finished_within(2000));
        expect_free();
    }
}

TEST_F(RwLock, AWriterNestsEveryModeAndNeedsAsManyUnlocks)
{
    rwlock_write(lock());
    rwlock_read(lock());
    rwlock_browse(lock());
    rwlock_write(lock());
    // Under a write, every nested lock of whatever mode counts in write_count: write, read, browse
    // and write make 4, while holders stays at -1 and browse_count at 0.
    rwlock_state s = snapshot(lock());
    EXPECT_EQ(s.holders, -1);
    EXPECT_EQ(s.write_count, 4u);
    EXPECT_EQ(s.browse_count, 0u);

    side_thread reader([&] { rwlock_read(lock()); rwlock_unread(lock()); });
    // Three of the four unlocks, each of another kind, take write_count from 4 to 1. The waiting
    // reader must stay out after each of them, as the lock is still held for writing.
    for (auto* unlock : {rwlock_unwrite, rwlock_unbrowse, rwlock_unread}) {
        unlock(lock());
        EXPECT_FALSE(reader.finished_within(50));
    }
    EXPECT_EQ(snapshot(lock()).write_count, 1u);
    rwlock_unwrite(lock());
    EXPECT_TRUE(reader.finished_within(2000));
    expect_free();
}

TEST_F(RwLock, ABrowseOwnerNestsReadAndBrowseAndKeepsOthersBrowsingOut)
{
    rwlock_browse(lock());
    rwlock_read(lock());
    rwlock_browse(lock());
    // Browse, read and browse give 3 in both counts: the owner's nested read adds to browse_count
    // as well as to holders.
    rwlock_state s = snapshot(lock());
    EXPECT_EQ(s.browse_count, 3u);
    EXPECT_EQ(s.holders, 3);

    side_thread browser([&] { rwlock_browse(lock()); rwlock_unbrowse(lock()); });
    // One unbrowse and one unread take the count from 3 to 1, so the browse is still held and the
    // other browser must go on waiting.
    rwlock_unbrowse(lock());
    rwlock_unread(lock());
    EXPECT_FALSE(browser.finished_within(50));
    {
        // A plain reader gets in although a browser is already waiting. The block ends this
        // thread's object before the browse is given up.
        side_thread reader([&] { rwlock_read(lock()); rwlock_unread(lock()); });
        EXPECT_TRUE(reader.finished_within(2000));
    }
    rwlock_unbrowse(lock());
    EXPECT_TRUE(browser.finished_within(2000));
    expect_free();
}

TEST_F(RwLock, OnlyTheHolderReleasesAMode)
{
    for (mode held : {browse_mode, write_mode}) {
        SCOPED_TRACE(mode_name[held]);
        lock_in[held](lock());
        rwlock_state before = snapshot(lock());
        side_thread stranger([&] {
            rwlock_unbrowse(lock());
            rwlock_unwrite(lock());
            // Unread and release from another thread are tried against a write hold only; for a
            // browse hold the test claims nothing about them.
            if (held == write_mode) {
                rwlock_unread(lock());
                rwlock_release(lock());
            }
        });
        ASSERT_TRUE(stranger.finished_within(2000));
        rwlock_state after = snapshot(lock());
        EXPECT_EQ(after.holders, before.holders);
        EXPECT_EQ(after.write_count, before.write_count);
        EXPECT_EQ(after.browse_count, before.browse_count);
        EXPECT_EQ(after.owner_thread, before.owner_thread);
        // Release by the real owner must still free the lock, so the stranger's calls have neither
        // ended the hold nor spoiled it.
        rwlock_release(lock());
        expect_free();
    }
}

TEST_F(RwLock, BrowseToWriteWaitsForReadersAndNoWriterGetsInFirst)
{
    std::atomic<int> stage{0};
    std::atomic<int> order{0}, converter_turn{0}, writer_turn{0};
    rwlock_read(lock());
    side_thread converter([&] {
        rwlock_browse(lock());
        stage = 1;
        rwlock_browse_to_write(lock());
        // Both turns are taken while the thread holds the lock for writing, so the numbers give
        // the order of admission: 1 for the converter, 2 for the writer.
        converter_turn = ++order;
        while (stage < 2)
            nap_ms(1);
        rwlock_unwrite(lock());
    });
    // A converting browse owner is counted among the waiting writers. The plain writer starts only
    // after that count shows, so that the converter is surely waiting first.
    ASSERT_TRUE(eventually([&] { return load(lock()->state.waiting_writers) == 1; }));
    side_thread writer([&] {
        rwlock_write(lock());
        writer_turn = ++order;
        rwlock_unwrite(lock());
    });
    ASSERT_TRUE(eventually([&] { return load(lock()->state.waiting_writers) == 2; }));
    // Ending the only outside read makes the lock available with both threads waiting; the browse
    // owner must win, since its browse hold still keeps the writer out.
    rwlock_unread(lock());
    ASSERT_TRUE(eventually([&] { return converter_turn.load() != 0; }));
    // The converter holds its write until stage 2, so the count cannot change while it is looked
    // at.
    EXPECT_EQ(snapshot(lock()).write_count, 1u);
    stage = 2;
    EXPECT_TRUE(converter.finished_within(2000));
    EXPECT_TRUE(writer.finished_within(2000));
    EXPECT_EQ(converter_turn.load(), 1);
    EXPECT_EQ(writer_turn.load(), 2);
    expect_free();
}

TEST_F(RwLock, WriteToBrowseLetsWaitingReadersInButNotBrowsers)
{
    rwlock_write(lock());
    rwlock_write(lock());
    rwlock_write_to_browse(lock());   // nested: no conversion
    EXPECT_EQ(snapshot(lock()).holders, -1);
    // Takes write_count from 2 to 1; only from a single write does the next conversion take
    // effect.
    rwlock_unwrite(lock());

    side_thread reader([&] { rwlock_read(lock()); rwlock_unread(lock()); });
    side_thread browser([&] { rwlock_browse(lock()); rwlock_unbrowse(lock()); });
    EXPECT_FALSE(reader.finished_within(50));
    rwlock_write_to_browse(lock());
    // The waiting reader may already have entered by now, so holders could be 1 or 2 here; the
    // browse and write counts are steady.
    rwlock_state s = snapshot(lock());
    EXPECT_EQ(s.browse_count, 1u);
    EXPECT_EQ(s.write_count, 0u);
    EXPECT_TRUE(reader.finished_within(2000));
    EXPECT_FALSE(browser.finished_within(50));
    rwlock_unbrowse(lock());
    EXPECT_TRUE(browser.finished_within(2000));
    expect_free();
}

TEST_F(RwLock, BrowseToReadLetsTheNextBrowserInAndKeepsARead)
{
    rwlock_browse(lock());
    side_thread browser([&] { rwlock_browse(lock()); rwlock_unbrowse(lock()); });
    EXPECT_FALSE(browser.finished_within(50));
    // The owner gives up the browse but keeps one read. That admits the waiting browser, while the
    // writer started afterwards must wait until this read is ended too.
    rwlock_browse_to_read(lock());
    EXPECT_TRUE(browser.finished_within(2000));
    side_thread writer([&] { rwlock_write(lock()); rwlock_unwrite(lock()); });
    EXPECT_FALSE(writer.finished_within(50));
    rwlock_unread(lock());
    EXPECT_TRUE(writer.finished_within(2000));
    expect_free();
}

TEST_F(RwLock, ReadToWriteAloneAnswersZero)
{
    rwlock_read(lock());
    EXPECT_EQ(rwlock_read_to_write(lock()), 0);
    rwlock_state s = snapshot(lock());
    EXPECT_EQ(s.holders, -1);
    EXPECT_EQ(s.write_count, 1u);
    // The second conversion adds no nesting, as the single unwrite below is enough to free the
    // lock.
    EXPECT_EQ(rwlock_read_to_write(lock()), 0);   // a writer already writes
    rwlock_unwrite(lock());
    expect_free();
}

// Another thread writes while the converter waits: through a browse owner
// going to write, or through a second converter that goes first.
TEST_F(RwLock, ReadToWriteAnswersOneWhenAnotherThreadWroteMeanwhile)
{
    enum { browse_owner_writes, second_converter_writes };
    for (int how : {browse_owner_writes, second_converter_writes}) {
        SCOPED_TRACE(how);
        // Starting at -1 sets a converter that never got its answer apart from one that was
        // answered 0 or 1.
        std::atomic<int> value{0}, seen{-1}, answer{-1};
        if (how == browse_owner_writes)
            rwlock_browse(lock());
        else
            rwlock_read(lock());
        side_thread converter([&] {
            rwlock_read(lock());
            answer = rwlock_read_to_write(lock());
            // Read while the converter holds the write, so it must see the value stored by the
            // thread that wrote before it.
            seen = value.load();
            rwlock_unwrite(lock());
        });
        // The write must come after the converter has begun to wait; with an earlier write there
        // would be nothing for the answer 1 to report.
        ASSERT_TRUE(eventually([&] { return load(lock()->state.waiting_converters) == 1; }));
        if (how == browse_owner_writes) {
            // This can succeed only because the waiting converter no longer holds its read;
            // otherwise the two threads would wait for each other for good.
            rwlock_write(lock());
            value = 1;
            rwlock_unwrite(lock());
            rwlock_unwrite(lock());   // the browse became part of the write
        } else {
            // Both threads hold a read and want to write. This one asks second but writes first,
            // so it gets 0 and the one that was waiting gets 1.
            EXPECT_EQ(rwlock_read_to_write(lock()), 0);
            value = 1;
            rwlock_unwrite(lock());
        }
        ASSERT_TRUE(converter.finished_within(2000));
        EXPECT_EQ(answer.load(), 1);
        EXPECT_EQ(seen.load(), 1);
        expect_free();
        // The mark went with the last converter.
        rwlock_read(lock());
        // If the mark stayed set, this lone conversion would answer 1 although no other thread
        // wrote since its read.
        EXPECT_EQ(rwlock_read_to_write(lock()), 0);
        rwlock_unwrite(lock());
    }
}

// The reader's conversion gives up its read and waits for the browse to go;
// giving up the read must wake the browse owner, which waits for readers.
TEST_F(RwLock, ABrowseOwnerGoingToWriteAndAReaderGoingToWriteBothGetThrough)
{
    std::atomic<int> answer{-1};
    std::atomic<int> stage{0};
    side_thread reader([&] {
        rwlock_read(lock());
        stage = 1;
        while (stage < 2)
            nap_ms(1);
        answer = rwlock_read_to_write(lock());
        rwlock_unwrite(lock());
    });
    ASSERT_TRUE(eventually([&] { return stage.load() == 1; }));
    // Started only after the reader holds its read, so the browse is admitted but its conversion
    // has to wait.
    side_thread browser([&] {
        rwlock_browse(lock());
        rwlock_browse_to_write(lock());
        rwlock_unwrite(lock());
    });
    ASSERT_TRUE(eventually([&] { return load(lock()->state.waiting_writers) == 1; }));
    stage = 2;
    EXPECT_TRUE(browser.finished_within(2000));
    EXPECT_TRUE(reader.finished_within(2000));
    // The browse owner writes before the reader does, so the reader's answer must be 1.
    EXPECT_EQ(answer.load(), 1);
    expect_free();
}

TEST_F(RwLock, AReaderYieldsOnceToWaitingWritersOnlyWithWriterPriority)
{
    for (uint32_t flags : {0u, uint32_t(rwlock_writer_priority)}) {
        SCOPED_TRACE(flags);
        t.lock.state.flags = flags;
        rwlock_read(lock());
        side_thread writer([&] { rwlock_write(lock()); rwlock_unwrite(lock()); });
        // The new reader must not start before the writer is counted, or it would find no one to
        // yield to under either setting.
        ASSERT_TRUE(eventually([&] { return load(lock()->state.waiting_writers) == 1; }));
        side_thread reader([&] { rwlock_read(lock()); rwlock_unread(lock()); });
        bool yields = flags & rwlock_writer_priority;
        // With flags 0 the reader joins the read already held and must finish. With writer
        // priority it must still be waiting after 100 ms, until the read below ends.
        EXPECT_EQ(reader.finished_within(yields ? 100 : 2000), !yields);
        rwlock_unread(lock());
        EXPECT_TRUE(writer.finished_within(2000));
        EXPECT_TRUE(reader.finished_within(2000));
        expect_free();
    }
}

// A thread that already holds a read is never made to wait by a writer
// that came after it, whatever the lock's priority: the writer waits for
// that very read to end. Only a thread that holds nothing yields.
TEST_F(RwLock, ANestedReadGoesPastAWaitingWriterUnderEveryPriority)
{
    for (uint32_t flags : {0u, uint32_t(rwlock_reader_priority), uint32_t(rwlock_writer_priority),
                           uint32_t(rwlock_reader_priority | rwlock_writer_priority)}) {
        SCOPED_TRACE(flags);
        t.lock.state.flags = flags;
        // Stage 1 means the first read is held, 2 that a writer is waiting, and 3 that both nested
        // reads were granted.
        std::atomic<int> stage{0};
        side_thread reader([&] {
            rwlock_read(lock());
            stage = 1;
            while (stage != 2)
                nap_ms(1);
            rwlock_read(lock());   // nested, with the writer waiting
            rwlock_read(lock());
            stage = 3;
            for (int i = 0; i < 3; i++)
                rwlock_unread(lock());
        });
        ASSERT_TRUE(eventually([&] { return stage == 1; }));
        side_thread writer([&] { rwlock_write(lock()); rwlock_unwrite(lock()); });
        ASSERT_TRUE(eventually([&] { return load(lock()->state.waiting_writers) == 1; }));
        stage = 2;
        // If a nested read yielded, reader and writer would wait for each other and stage 3 would
        // never come.
        EXPECT_TRUE(eventually([&] { return stage == 3; }));
        EXPECT_TRUE(reader.finished_within(2000));
        EXPECT_TRUE(writer.finished_within(2000));
        expect_free();
    }
}

// A thread reading more locks than it keeps a count of per lock still
// never yields on a lock it reads: holds beyond its table stop all yields.
TEST(RwLockNesting, ReadsOfManyLocksStillNestPastAWaitingWriter)
{
    constexpr int many = 20;
    // Held through pointers because a test_lock, with its atomics, cannot be moved when the vector
    // grows, and threads keep using its address.
    std::vector<std::unique_ptr<test_lock>> locks;
    for (int i = 0; i < many; i++) {
        locks.push_back(std::make_unique<test_lock>());
        rwlock_construct(&locks.back()->lock, rwlock_writer_priority, &test_ops);
    }
    // Locks are read in order, so this one is the reader's twentieth, taken when its table has the
    // most to hold.
    rwlock* last = &locks.back()->lock;
    std::atomic<int> stage{0};
    side_thread reader([&] {
        for (auto& l : locks)
            rwlock_read(&l->lock);
        stage = 1;
        while (stage != 2)
            nap_ms(1);
        rwlock_read(last);
        rwlock_unread(last);
        // The nested read of the last lock was ended just above, so one unread for each lock is
        // enough to bring holders to 0.
        for (auto& l : locks)
            rwlock_unread(&l->lock);
        stage = 3;
    });
    ASSERT_TRUE(eventually([&] { return stage == 1; }));
    side_thread writer([&] { rwlock_write(last); rwlock_unwrite(last); });
    ASSERT_TRUE(eventually([&] { return load(last->state.waiting_writers) == 1; }));
    stage = 2;
    EXPECT_TRUE(eventually([&] { return stage == 3; }));
    EXPECT_TRUE(writer.finished_within(2000));
    for (auto& l : locks) {
        EXPECT_EQ(snapshot(&l->lock).holders, 0);
        rwlock_close(&l->lock);
    }
}

namespace {

// A thread of its own, so that the test can kill it where it waits.
struct killable {
    explicit killable(std::function<void()> body) : body(std::move(body))
    {
        // The new thread gets the object's own address, so a killable must stay in place and
        // outlive its thread.
        EXPECT_EQ(plat_thread_create(0, run, this, &handle, nullptr), 0);
    }
    // Kills and waits even when a test has stopped early at an ASSERT; otherwise the thread could
    // go on running a body that is being destroyed.
    ~killable()
    {
        plat_thread_kill(handle);
        plat_thread_wait(handle, 2000);
        plat_thread_close(handle);
    }
    // True only if the kill was accepted and the thread ended within 2000 ms; without an accepted
    // kill there is no wait.
    bool kill_and_wait() { return plat_thread_kill(handle) >= 0 && plat_thread_wait(handle, 2000) == 0; }
    static int run(void* p)
    {
        static_cast<killable*>(p)->body();
        return 0;
    }
    std::function<void()> body;
    plat_thread* handle = nullptr;
};

} // namespace

// A thread ended while it waits for the lock is no longer counted as
// waiting, so the next release still wakes the threads that are really
// there.
TEST_F(RwLock, AThreadKilledWhileWaitingLeavesTheLockUsable)
{
    struct {
        const char* killed;
        uint32_t flags;
        void (*hold)(rwlock*);        // the test thread's hold that makes the victim wait
        void (*unhold)(rwlock*);
        void (*victim)(rwlock*);
        // The count in which the victim must show up; a waiting browser is counted among the
        // readers.
        uint32_t rwlock_state::*counted;
    } cases[] = {
        {"reader", 0, rwlock_write, rwlock_unwrite, rwlock_read, &rwlock_state::waiting_readers},
        {"browser", 0, rwlock_write, rwlock_unwrite, rwlock_browse, &rwlock_state::waiting_readers},
        {"writer", rwlock_writer_priority, rwlock_read, rwlock_unread, rwlock_write, &rwlock_state::waiting_writers},
        {"converter", 0, rwlock_read, rwlock_unread,
         [](rwlock* l) { rwlock_read(l); rwlock_read_to_write(l); }, &rwlock_state::waiting_converters},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.killed);
        t.lock.state.flags = c.flags;
        c.hold(lock());
        killable victim([&] { c.victim(lock()); });
        // The kill must find the victim already waiting, and its place in the count is the sign of
        // that.
        ASSERT_TRUE(eventually([&] { return load(snapshot(lock()).*c.counted) == 1; }));
        // A writer waits behind the hold (and behind a waiting converter).
        side_thread writer([&] { rwlock_write(lock()); rwlock_unwrite(lock()); });
        // A waiting reader or browser leaves the new writer alone in waiting_writers, so 1. A
        // waiting writer or converter is in that count as well, which makes 2.
        uint32_t writers = c.counted == &rwlock_state::waiting_readers ? 1 : 2;
        ASSERT_TRUE(eventually([&] { return load(lock()->state.waiting_writers) == writers; }));
        uint32_t counted = snapshot(lock()).*c.counted;
        ASSERT_TRUE(victim.kill_and_wait());
        // The count goes from 1 to 0, except for a killed writer, where the other writer remains
        // and it goes from 2 to 1.
        EXPECT_EQ(snapshot(lock()).*c.counted, counted - 1);
        c.unhold(lock());
        EXPECT_TRUE(writer.finished_within(2000));
        expect_free();
        // With the only converter dead, the mark must not remain, or a later conversion would
        // report a write that had nothing to do with it.
        EXPECT_EQ(snapshot(lock()).flags & rwlock_written_while_converting, 0u);
    }
}

// A reader that yielded to a waiting writer goes on when that writer is
// killed: nothing else would wake it while the read is held.
TEST_F(RwLock, AReaderThatYieldedToAKilledWriterGoesOn)
{
    t.lock.state.flags = rwlock_writer_priority;
    rwlock_read(lock());
    killable writer([&] { rwlock_write(lock()); });
    ASSERT_TRUE(eventually([&] { return load(lock()->state.waiting_writers) == 1; }));
    side_thread reader([&] { rwlock_read(lock()); rwlock_unread(lock()); });
    // Being counted is the sign that the reader really yielded; if the writer died earlier, the
    // reader would walk straight in and the test would show nothing.
    ASSERT_TRUE(eventually([&] { return load(lock()->state.waiting_readers) == 1; }));
    ASSERT_TRUE(writer.kill_and_wait());
    EXPECT_TRUE(reader.finished_within(2000));
    rwlock_unread(lock());
    expect_free();
}

TEST_F(RwLock, ReleaseEndsWhicheverModeIsHeld)
{
    for (mode held : {read_mode, browse_mode, write_mode}) {
        SCOPED_TRACE(mode_name[held]);
        lock_in[held](lock());
        rwlock_release(lock());
        expect_free();
    }
}

// rwlock_read_to_write returns an answer and so does not fit this type; the tests that use the
// list call it separately.
void (*const every_operation[])(rwlock*) = {
    rwlock_read,           rwlock_unread,          rwlock_write,           rwlock_unwrite,
    rwlock_browse,         rwlock_unbrowse,        rwlock_release,         rwlock_browse_to_read,
    rwlock_browse_to_write, rwlock_write_to_browse, rwlock_close,
};

TEST(RwLockClosed, EveryOperationReturnsWithoutEffect)
{
    test_lock t;
    rwlock_construct(&t.lock, 0, &test_ops);
    rwlock_close(&t.lock);
    EXPECT_EQ(t.disposed.load(), 1);
    EXPECT_TRUE(t.lock.state.flags & rwlock_unusable);
    // Taken after construction and closing, so any later increase means that an operation on the
    // closed lock reached the table.
    int calls = t.calls.load();
    rwlock_state before = snapshot(&t.lock);
    // The list includes rwlock_close, so this also closes a second time, and disposed must stay at
    // 1.
    for (auto* op : every_operation)
        op(&t.lock);
    EXPECT_EQ(rwlock_read_to_write(&t.lock), 0);
    EXPECT_EQ(t.calls.load(), calls);
    EXPECT_EQ(t.disposed.load(), 1);
    rwlock_state after = snapshot(&t.lock);
    EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);
}

TEST(RwLockClosed, ALockNeverGivenATableIsLeftAlone)
{
    // With no table to call through, each operation has to notice that before it does anything;
    // the comparison with a second zeroed lock shows that nothing was written either.
    rwlock never{};
    for (auto* op : every_operation)
        op(&never);
    EXPECT_EQ(rwlock_read_to_write(&never), 0);
    rwlock zero{};
    EXPECT_EQ(memcmp(&never, &zero, sizeof never), 0);
}

// Several threads mix every mode and conversion on a pair of words that a
// writer changes in two steps. Readers must never see the halves differ,
// and writers never overlap.
TEST(RwLockStress, ReadersNeverSeeAHalfWrittenPair)
{
    for (uint32_t flags : {uint32_t(rwlock_reader_priority), uint32_t(rwlock_writer_priority)}) {
        SCOPED_TRACE(flags);
        struct shared {
            test_lock t;
            // Volatile, so the two halves are really read and written separately, in the order
            // given.
            volatile uint32_t first = 0, second = 0;
            std::atomic<int> writers_in{0};
            std::atomic<int> faults{0};
            std::atomic<long> operations{0};
            uint64_t deadline;
        };
        auto* sh = new shared;   // kept if a thread hangs: it may still touch it
        rwlock_construct(&sh->t.lock, flags, &test_ops);
        sh->deadline = plat_tick_ms() + 1500;
        // The caller must hold the lock in some mode; the halves may differ while a writer is at
        // work.
        auto check = [sh] {
            if (sh->first != sh->second)
                sh->faults++;
        };
        auto write_pair = [sh] {
            // fetch_add returns the earlier value, so anything but 0 means that another writer is
            // inside at the same time.
            if (sh->writers_in.fetch_add(1) != 0)
                sh->faults++;
            uint32_t v = sh->first + 1;
            sh->first = v;
            // Offers the processor to other threads while the pair is half written: from 5 and 5
            // it stands at 6 and 5 here, and reaches 6 and 6 with the next store.
            sched_yield();
            sh->second = v;
            sh->writers_in.fetch_sub(1);
        };
        constexpr int threads = 4, per_thread = 4000;
        std::vector<std::unique_ptr<side_thread>> workers;
        for (int n = 0; n < threads; ++n) {
            // Captures by copy, since n changes with the loop and the thread outlives the pass
            // that started it.
            workers.push_back(std::make_unique<side_thread>([=] {
                rwlock* l = &sh->t.lock;
                // Fixed seeds, 1234 to 1237, give each worker the same sequence of operations on
                // every run; only the interleaving differs.
                std::mt19937 rng(1234 + n);
                for (int i = 0; i < per_thread && plat_tick_ms() < sh->deadline; ++i) {
                    switch (rng() % 7) {
                    case 0:
                        rwlock_read(l);
                        check();
                        rwlock_unread(l);
                        break;
                    case 1:
                        rwlock_browse(l);
                        check();
                        rwlock_read(l);
                        check();
                        rwlock_unread(l);
                        rwlock_unbrowse(l);
                        break;
                    case 2:
                        rwlock_write(l);
                        rwlock_read(l);
                        write_pair();
                        rwlock_unread(l);
                        rwlock_unwrite(l);
                        break;
                    case 3:
                        rwlock_browse(l);
                        check();
                        rwlock_browse_to_write(l);
                        write_pair();
                        // The browse keeps writers out after the write ends, so the check that
                        // follows must find the pair whole.
                        rwlock_write_to_browse(l);
                        check();
                        rwlock_release(l);
                        break;
                    case 4:
                        rwlock_read(l);
                        check();
                        // The answer can be ignored because write_pair reads the pair afresh. The
                        // read has become the write, so one unwrite ends it.
                        rwlock_read_to_write(l);
                        write_pair();
                        rwlock_unwrite(l);
                        break;
                    case 5:
                        rwlock_browse(l);
                        rwlock_browse_to_read(l);
                        check();
                        rwlock_unread(l);
                        break;
                    default:
                        rwlock_browse(l);
                        rwlock_write(l);   // from browse: converts, then nests
                        write_pair();
                        // The browse counts as one level of the write, so this leaves one level,
                        // which the unbrowse ends.
                        rwlock_unwrite(l);
                        rwlock_unbrowse(l);
                        break;
                    }
                    sh->operations++;
                }
            }));
        }
        uint64_t give_up = plat_tick_ms() + 5000;
        bool all_done = true;
        for (auto& w : workers) {
            uint64_t now = plat_tick_ms();
            // All workers share one time limit, and a worker reached after it gets 0 ms. The call
            // stands before all_done so that it is still made when an earlier worker has failed.
            all_done = w->finished_within(now < give_up ? int(give_up - now) : 0) && all_done;
        }
        ASSERT_TRUE(all_done) << "a thread is stuck in the lock";
        // The threads use sh, so their objects must go before it is closed and deleted.
        workers.clear();
        EXPECT_EQ(sh->faults.load(), 0);
        // Guards against a run that passes only because no operation was ever carried out.
        EXPECT_GT(sh->operations.load(), 0);
        rwlock_state s = snapshot(&sh->t.lock);
        EXPECT_EQ(s.holders, 0);
        EXPECT_EQ(s.waiting_readers + s.waiting_writers + s.waiting_converters, 0u);
        EXPECT_EQ(s.owner_thread, 0u);
        rwlock_close(&sh->t.lock);
        delete sh;
    }
}
