// The default thread-key facility: per-thread values, key numbers, the
// per-thread value records and the error numbers.
#include <gtest/gtest.h>
#include <algorithm>
#include <barrier>
#include <thread>
#include <unistd.h>
#include <vector>
#include "os/thread_keys.h"

namespace {

// Returns a reference, not a copy, so the cases that empty or replace the process-wide table see
// its present entries through the same call.
const thread_key_ops& ops() { return kQ_thread_key_ops; }

// The values are plain numbers dressed as pointers. They are compared and never followed.
void* tag(uintptr_t n) { return reinterpret_cast<void*>(n); }

// The variable starts as 0xBAD, so a get that answers 0 without storing a value cannot look like a
// null result. This helper also serves for free and out of range keys, where get answers 0 and
// null.
void* value_of(uint32_t key)
{
    void* v = tag(0xBAD);
    EXPECT_EQ(ops().get(key, &v), 0);
    return v;
}

uint32_t new_key()
{
    uint32_t key = 0xFFFFFFFF;
    EXPECT_EQ(ops().create(&key), 0);
    return key;
}

// A fresh thread has no values yet, which many cases depend on. The callable may capture the
// caller's locals by reference, because the thread is joined before this returns.
template <class F> void on_new_thread(F f)
{
    std::thread t(f);
    t.join();   // returns once the thread's detach has run
}

} // namespace

// The barrier splits the run into steps: all workers store, all read back, main deletes and makes
// a key while they stand still, then all read again. A deleted key must lose its value in every
// thread, not only in the one that deletes it.
TEST(ThreadKeys, EachThreadSeesItsOwnValuesAndDeleteClearsThemEverywhere)
{
    ASSERT_NE(ops().create, nullptr);
    uint32_t keys[3] = {new_key(), new_key(), new_key()};
    for (uint32_t k : keys)
        ASSERT_EQ(ops().set(k, tag(0x100 + k)), 0);

    constexpr int threads = 4;
    // One place more than there are workers, because main takes part in each step.
    std::barrier sync(threads + 1);
    // A plain variable is enough: main writes it between the second and the third meeting, and the
    // workers read it only after the third.
    uint32_t again = 0xFFFFFFFF;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++)
        workers.emplace_back([&, t] {
            for (uint32_t k : keys)
                EXPECT_EQ(value_of(k), nullptr);   // never set in this thread
            // The value depends on both thread and key, so a mix-up of either shows. Worker 0
            // stores 0x1002 under key 2, worker 1 stores 0x2002, and main has 0x102.
            for (uint32_t k : keys)
                EXPECT_EQ(ops().set(k, tag(0x1000 * (t + 1) + k)), 0);
            sync.arrive_and_wait();   // every thread has stored
            for (uint32_t k : keys)
                EXPECT_EQ(value_of(k), tag(0x1000 * (t + 1) + k));
            sync.arrive_and_wait();   // main deletes keys[1] and makes a key again
            sync.arrive_and_wait();
            EXPECT_EQ(value_of(keys[0]), tag(0x1000 * (t + 1) + keys[0]));
            EXPECT_EQ(value_of(keys[1]), nullptr);
            EXPECT_EQ(value_of(again), nullptr);   // the old value does not come back
            EXPECT_EQ(value_of(keys[2]), tag(0x1000 * (t + 1) + keys[2]));
        });
    sync.arrive_and_wait();
    // The second meeting tells main that every worker has finished reading keys[1]. A delete
    // before it could make those reads give null.
    sync.arrive_and_wait();
    EXPECT_EQ(ops().remove(keys[1]), 0);
    again = new_key();
    EXPECT_EQ(again, keys[1]);   // the lowest free number
    sync.arrive_and_wait();
    for (auto& w : workers)
        w.join();

    EXPECT_EQ(value_of(keys[0]), tag(0x100 + keys[0]));
    EXPECT_EQ(value_of(again), nullptr);
    EXPECT_EQ(value_of(keys[2]), tag(0x100 + keys[2]));
    // Main stores null under each key before the delete, so this test leaves no value behind in
    // the thread that runs the next one.
    for (uint32_t k : {keys[0], again, keys[2]}) {
        EXPECT_EQ(ops().set(k, nullptr), 0);
        EXPECT_EQ(ops().remove(k), 0);
    }
}

TEST(ThreadKeys, KeysPastThirtyTwoWorkAndFreedNumbersComeBackLowestFirst)
{
    std::vector<uint32_t> batch;
    for (int i = 0; i < 70; i++)
        batch.push_back(new_key());
    // Lowest first and nothing freed meanwhile: each number above the last.
    EXPECT_TRUE(std::is_sorted(batch.begin(), batch.end()));
    // is_sorted alone would accept equal neighbours. With no equal pair as well, the numbers rise
    // strictly and none was given out twice.
    EXPECT_EQ(std::adjacent_find(batch.begin(), batch.end()), batch.end());
    uint32_t high = batch.back();
    // This holds whatever other keys exist: 70 different numbers counted from 0 reach at least 69.
    ASSERT_GE(high, 64u);   // the bitmap grew at least twice

    ASSERT_EQ(ops().set(high, tag(1)), 0);
    on_new_thread([&] {
        EXPECT_EQ(value_of(high), nullptr);
        EXPECT_EQ(ops().set(high, tag(2)), 0);
        EXPECT_EQ(value_of(high), tag(2));
    });
    EXPECT_EQ(value_of(high), tag(1));
    EXPECT_EQ(ops().set(high, nullptr), 0);

    // Freed in the order 40, 5 but given out as 5, 40: the number decides, not the time of the
    // delete. Afterwards each entry in batch is a live key again, so the loop below may remove
    // them all.
    EXPECT_EQ(ops().remove(batch[40]), 0);
    EXPECT_EQ(ops().remove(batch[5]), 0);
    EXPECT_EQ(new_key(), batch[5]);
    EXPECT_EQ(new_key(), batch[40]);
    for (uint32_t k : batch)
        EXPECT_EQ(ops().remove(k), 0);
}

// Set and delete refuse a key that is not allocated, and storing null is no exception. Get is
// milder and answers 0 with a null value.
TEST(ThreadKeys, FreeAndOutOfRangeKeysAreRefused)
{
    uint32_t key = new_key();
    ASSERT_EQ(ops().remove(key), 0);
    // The calls are made while this array is being filled, in the order written; the loop only
    // compares their results.
    struct { const char* what; int result; } cases[] = {
        {"set on a deleted key", ops().set(key, tag(1))},
        {"set out of range", ops().set(0x00100000, tag(1))},
        {"set null out of range", ops().set(0xFFFFFFFF, nullptr)},
        {"delete out of range", ops().remove(0x00100000)},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.result, thread_key_not_allocated) << c.what;
    EXPECT_EQ(value_of(key), nullptr);
    EXPECT_EQ(value_of(0x00100000), nullptr);
}

TEST(ThreadKeys, AThreadKeepsAValueRecordOnlyWhileItHoldsANonNullValue)
{
    uint32_t a = new_key(), b = new_key();
    // The count covers all threads, so the checks use the difference from this starting value
    // rather than fixed numbers.
    uint32_t before = thread_keys_live_records();
    on_new_thread([&] {
        EXPECT_EQ(ops().set(a, nullptr), 0);
        EXPECT_EQ(thread_keys_live_records(), before);   // storing null makes no record
        EXPECT_EQ(ops().set(a, tag(1)), 0);
        EXPECT_EQ(ops().set(b, tag(2)), 0);
        // Two values in one thread share one record. It goes only with the last non-null value, so
        // clearing a alone leaves the count as it is.
        EXPECT_EQ(thread_keys_live_records(), before + 1);
        EXPECT_EQ(ops().set(a, nullptr), 0);
        EXPECT_EQ(thread_keys_live_records(), before + 1);
        EXPECT_EQ(ops().set(b, nullptr), 0);
        EXPECT_EQ(thread_keys_live_records(), before);
        EXPECT_EQ(value_of(b), nullptr);
        EXPECT_EQ(ops().set(b, tag(3)), 0);   // and a new one when needed
        EXPECT_EQ(value_of(b), tag(3));
        // The value under b is left in place on purpose: the thread ends holding a record, and the
        // check after the join shows that its end frees it.
        EXPECT_EQ(thread_keys_live_records(), before + 1);
    });
    EXPECT_EQ(thread_keys_live_records(), before);   // freed when the thread ended
    ops().remove(a);
    ops().remove(b);
}

// Failures injected through the facility's fault hook.
class ThreadKeysFault : public ::testing::Test {
protected:
    // Static, because the hook is a plain function pointer and cannot carry the fixture with it.
    static thread_keys_fault_site failing;
    static bool fail_at(thread_keys_fault_site site) { return site == failing; }
    void fail(thread_keys_fault_site site)
    {
        // The site is chosen before the hook goes in, so the hook never answers for the site of an
        // earlier case.
        failing = site;
        thread_keys_fault_hook = fail_at;
    }
    // The hook is process-wide. Clearing it here keeps a test that stopped early from making the
    // next one fail.
    void TearDown() override { thread_keys_fault_hook = nullptr; }
};
thread_keys_fault_site ThreadKeysFault::failing;

TEST_F(ThreadKeysFault, FailingStepsGiveTheirErrorAndLeaveNoRecord)
{
    uint32_t key = new_key();
    // A failed allocation or slot write hurts only the set; the get then finds no record and
    // answers 0 with null. A failed slot read hurts both calls.
    struct { thread_keys_fault_site site; int set_result; int get_result; } cases[] = {
        {thread_keys_fault_alloc, thread_key_no_memory, 0},
        {thread_keys_fault_slot_write, thread_key_slot_failed, 0},
        {thread_keys_fault_slot_read, thread_key_slot_failed, thread_key_slot_failed},
    };
    for (auto& c : cases) {
        uint32_t before = thread_keys_live_records();
        // Each case needs a thread that has no record, so that the first set must go through the
        // steps that make one.
        on_new_thread([&] {
            fail(c.site);
            EXPECT_EQ(ops().set(key, tag(1)), c.set_result) << c.site;
            void* v = tag(0xBAD);
            EXPECT_EQ(ops().get(key, &v), c.get_result) << c.site;
            EXPECT_EQ(v, nullptr) << c.site;
            thread_keys_fault_hook = nullptr;
            EXPECT_EQ(thread_keys_live_records(), before) << c.site;
            // Once the hook is gone the same thread can store normally, so the failure left no
            // lasting mark.
            EXPECT_EQ(ops().set(key, tag(2)), 0);
            EXPECT_EQ(value_of(key), tag(2));
        });
    }
    ops().remove(key);
}

TEST_F(ThreadKeysFault, AValueArrayThatCannotGrowKeepsTheOldValues)
{
    uint32_t low = new_key();
    std::vector<uint32_t> made{low};
    on_new_thread([&] {
        ASSERT_EQ(ops().set(low, tag(1)), 0);   // the array covers every key there is now
        // Make keys until the bitmap grows: that key lies past the array.
        static int allocations;
        allocations = 0;
        thread_keys_fault_hook = [](thread_keys_fault_site site) {
            allocations += site == thread_keys_fault_alloc;
            // This hook only watches. It counts the requests for memory and lets each of them
            // succeed.
            return false;
        };
        // Ends with the first key whose creation asked for memory, which is then made.back(). The
        // bound of 4096 stops the loop should no such request come.
        while (allocations == 0 && made.size() < 4096)
            made.push_back(new_key());
        thread_keys_fault_hook = nullptr;
        fail(thread_keys_fault_alloc);
        // The new key needs a longer value array. When that cannot be had, the set fails as a
        // whole: low keeps its value, the new key reads as null, and a later try succeeds.
        EXPECT_EQ(ops().set(made.back(), tag(2)), thread_key_no_memory);
        thread_keys_fault_hook = nullptr;
        EXPECT_EQ(value_of(low), tag(1));
        EXPECT_EQ(value_of(made.back()), nullptr);
        EXPECT_EQ(ops().set(made.back(), tag(3)), 0);
        EXPECT_EQ(value_of(made.back()), tag(3));
    });
    for (uint32_t k : made)
        ops().remove(k);
}

TEST_F(ThreadKeysFault, CreateAnswers4224WhenTheBitmapCannotGrow)
{
    // Creating a key needs no memory while the bitmap has a free place, so the loop below succeeds
    // until the bitmap is full.
    fail(thread_keys_fault_alloc);
    std::vector<uint32_t> made;
    int rc = 0;
    while (made.size() < 4096) {
        uint32_t k;
        rc = ops().create(&k);
        if (rc != 0)
            break;
        made.push_back(k);
    }
    EXPECT_EQ(rc, thread_key_no_memory);
    uint32_t k;
    EXPECT_EQ(ops().create(&k), thread_key_no_memory);   // still full, nothing half grown
    thread_keys_fault_hook = nullptr;
    k = new_key();
    // The list is empty if the bitmap was already full at the start. Otherwise the last key took
    // the highest place, since free numbers go out lowest first, and the next number must follow
    // it directly.
    if (!made.empty()) {
        EXPECT_EQ(k, made.back() + 1);   // the first key of the new word
    }
    made.push_back(k);
    for (uint32_t m : made)
        ops().remove(m);
}

// The installer and shut-down change the process-wide table: each case runs
// in a process of its own and reports through its exit code.
[[noreturn]] void shut_down_then_install_over_a_host_table()
{
    thread_keys_shutdown_call();
    bool emptied = !ops().create && !ops().remove && !ops().shutdown && !ops().get && !ops().set;

    thread_key_ops host = {[](uint32_t* k) { *k = 77; return 0; }, [](uint32_t) { return 0; }, [] {},
                           [](uint32_t, void** v) { *v = nullptr; return 0; }, [](uint32_t, void*) { return 0; }};
    kQ_thread_key_ops = host;
    thread_keys_install();
    uint32_t k = 0;
    bool host_kept = ops().create == host.create && ops().create(&k) == 0 && k == 77;

    // With the table empty again, the installer must fill it, and the first key must be 0: nothing
    // is left from before the shut-down.
    kQ_thread_key_ops = {};
    thread_keys_install();
    // The pointer is tested before the call, so an empty table gives a failed check and not a
    // crash.
    bool fresh = ops().create && ops().create(&k) == 0 && k == 0 && ops().set(0, tag(5)) == 0 && value_of(0) == tag(5);
    fprintf(stderr, "emptied %d host_kept %d fresh %d\n", emptied, host_kept, fresh);
    // _exit skips destructors and exit handlers, so the code reported comes from these checks
    // alone. The line printed before it says which of them failed.
    _exit(emptied && host_kept && fresh ? 0 : 1);
}

[[noreturn]] void install_with_every_step_failing()
{
    thread_keys_shutdown_call();
    // Fails at each site the hook is asked about, so the installer cannot complete and must leave
    // the table empty, not half filled.
    thread_keys_fault_hook = [](thread_keys_fault_site) { return true; };
    thread_keys_install();
    thread_keys_fault_hook = nullptr;
    bool empty = !ops().create && !ops().get;
    thread_keys_install();   // and a later install still can
    bool later = ops().create != nullptr;
    fprintf(stderr, "empty %d later %d\n", empty, later);
    _exit(empty && later ? 0 : 1);
}

TEST(ThreadKeysDeathTest, InstallerLeavesAHostTableAndShutDownEmptiesTheTable)
{
    // In this style the child starts the test program anew and runs only this test, so keys and
    // threads of earlier tests cannot disturb it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(shut_down_then_install_over_a_host_table(), ::testing::ExitedWithCode(0), "");
}

TEST(ThreadKeysDeathTest, NothingIsInstalledWhenTheFacilityCannotBeMade)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(install_with_every_step_failing(), ::testing::ExitedWithCode(0), "");
}
