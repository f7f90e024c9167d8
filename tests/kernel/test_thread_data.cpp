// Thread-local data keys and the run-time area key: first and later
// requests, frees across threads, closing while other threads hold blocks,
// a failing slot store, the order of the per-thread routines and the stop
// of other threads.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <atomic>
#include <string>
#include <thread>
#include <vector>
#include "kernel/debugger_notice.h"
#include "kernel/run_time_start.h"
#include "os/os_startup.h"
#include "kernel/run_time_state.h"
#include "kernel/thread_data.h"
#include "os/thread_keys.h"
#include "os/thread_records.h"
#include "tests/support/side_thread.h"

namespace {

// The arguments of one tidy call. The identity is copied out of its pointer during the call, so it
// can still be read once the block is gone; data is kept for comparing addresses, not for reading
// through.
struct tidy_call {
    uint32_t identity;
    void* data;
    void* parameter;
};
std::vector<tidy_call> tidied;
std::vector<std::string> events;

void record_tidy(uint32_t* identity, void* data, void* parameter) { tidied.push_back({*identity, data, parameter}); }

// Saves every routine word the tests replace and puts it back.
class ThreadData : public ::testing::Test {
  protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        tidied.clear();
        events.clear();
    }
    void TearDown() override
    {
        kQ_thread_key_ops = ops;
        rt_thread_library = library;
        rt_area_hooks = area_hooks;
        rt_debugger = debugger;
    }
    // These initialisers run when the fixture is constructed, before the test body, so the copies
    // hold the tables as they were before the test replaced anything.
    thread_key_ops ops = kQ_thread_key_ops;
    rt_thread_library_hooks library = rt_thread_library;
    rt_thread_area_hooks area_hooks = rt_area_hooks;
    rt_debugger_ops debugger = rt_debugger;
};

// Returns after the thread has ended, so the caller can read what f wrote without a lock.
template <class F> void on_thread(F f)
{
    std::thread t(f);
    t.join();
}

// Counts the calls a thread makes through the operations table.
struct counting_table {
    // The wrappers pass each call on to this copy, so the keys keep working while they are
    // counted. The members are static because the wrappers are plain function pointers and can
    // capture nothing.
    static inline thread_key_ops real;
    static inline std::atomic<int> gets, sets, creates;
    static void install()
    {
        // Has to come before the wrappers go in. Calling install again without first putting the
        // table back would save the wrappers here, and they would then call themselves without
        // end.
        real = kQ_thread_key_ops;
        gets = sets = creates = 0;
        kQ_thread_key_ops.get = [](uint32_t s, void** v) { gets++; return real.get(s, v); };
        kQ_thread_key_ops.set = [](uint32_t s, void* v) { sets++; return real.set(s, v); };
        kQ_thread_key_ops.create = [](uint32_t* s) { creates++; return real.create(s); };
    }
};

} // namespace

TEST_F(ThreadData, FirstRequestMakesAZeroedAreaWithIdentityAndOwnerBeforeTheHooksRun)
{
    static rt_thread_area seen;
    static uint32_t hook_calls;
    hook_calls = 0;
    rt_thread_library.area_created = [](rt_thread_area* area, void*) {
        // Copies the area as it is when the hook runs; checking it later through the pointer would
        // also show what was filled in afterwards.
        memcpy(&seen, area, sizeof seen);
        hook_calls++;
    };
    int owner = 0;
    rt_thread_area* first = nullptr;
    rt_thread_area* again = nullptr;
    uint32_t identity = 0;
    uint32_t calls = 0;
    // A new thread has no area yet, which makes its first request the one that creates it.
    on_thread([&] {
        identity = rt_thread_id_current();
        first = rt_thread_area_get_with(&owner);
        // Installed after the first request, so the counters see the second one alone.
        counting_table::install();
        again = rt_thread_area_current();
        // Put back before the area is freed, so that the calls made by the free are not counted.
        kQ_thread_key_ops = counting_table::real;
        calls = hook_calls;
        rt_thread_library.area_created = nullptr;   // the thread's end makes and tidies an area again
        rt_thread_area_free(first);
    });
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(first, again);
    EXPECT_EQ(counting_table::gets.load(), 1);   // the second request is one get and nothing more
    EXPECT_EQ(counting_table::sets.load(), 0);
    EXPECT_EQ(counting_table::creates.load(), 0);
    EXPECT_EQ(seen.thread_identity, identity);
    EXPECT_EQ(seen.owner_record, &owner);
    // Builds the expected area: zero except for the identity, the owner and the console lock,
    // which have checks of their own. The memcmp then finds any other byte that was set before the
    // hook ran.
    rt_thread_area zero{};
    zero.thread_identity = seen.thread_identity;
    zero.owner_record = seen.owner_record;
    EXPECT_EQ(seen.console_lock, os_screen_lock()) << "the default screen's lock";
    zero.console_lock = seen.console_lock;
    EXPECT_EQ(memcmp(&seen, &zero, sizeof zero), 0);
}

TEST_F(ThreadData, AGenericKeyInitialisesAZeroBlockWithTheParameterOrItsDefault)
{
    static std::vector<std::string> seen;
    seen.clear();
    // Notes three things in one line: whether the 40 bytes, the size given to the key, arrived as
    // zeros, which parameter came in, and whether the identity is the calling thread's.
    auto init = [](uint32_t* identity, void* data, void* parameter) {
        auto* bytes = static_cast<unsigned char*>(data);
        bool zero = true;
        for (int i = 0; i < 40; i++)
            zero = zero && bytes[i] == 0;
        seen.push_back(std::string(zero ? "zero " : "dirty ") + static_cast<const char*>(parameter) +
                       (*identity == rt_thread_id_current() ? " own" : " other"));
        // Dirties the block, so that a second block placed in the same memory would be reported as
        // "dirty" if it were not cleared again.
        memset(data, 0xAB, 40);
    };
    static char fallback[] = "default";
    static char given[] = "given";
    rt_tls_key key{};
    rt_tls_key_create(&key, 40, init, record_tidy, fallback);
    // With neither identity nor parameter given, init gets the calling thread's identity and the
    // key's default parameter.
    on_thread([&] { rt_tls_block_free(rt_thread_area_get(&key, nullptr, nullptr), nullptr); });
    on_thread([&] {
        // An identity that differs from the thread's own. The block keeps it, and the tidy is
        // given 0x1234 again when the block is freed.
        uint32_t someone = 0x1234;
        void* b = rt_thread_area_get(&key, &someone, given);
        rt_tls_block_free(b, nullptr);
    });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "zero default own");
    EXPECT_EQ(seen[1], "zero given other");
    ASSERT_EQ(tidied.size(), 2u);
    EXPECT_EQ(tidied[1].identity, 0x1234u);
    // The free passed a null parameter, so the tidy gets the key's default, although init had been
    // given another one.
    EXPECT_EQ(tidied[1].parameter, fallback);
    // 0 means that the close is complete, since both blocks are already freed; with a block still
    // held by another thread the answer is 1.
    EXPECT_EQ(rt_tls_key_close(&key), 0);
    EXPECT_EQ(key.record, nullptr);
    EXPECT_EQ(key.state, uint32_t(rt_tls_closed));
}

TEST_F(ThreadData, WithoutAnOperationsTableTheIdentityIsMinusOne)
{
    kQ_thread_key_ops = {};
    uint32_t id = rt_thread_id_current();
    // Put back before the checks, as the second of them asks for the identity through the real
    // table.
    kQ_thread_key_ops = ops;
    EXPECT_EQ(id, 0xFFFFFFFFu);
    EXPECT_NE(rt_thread_id_current(), 0xFFFFFFFFu);
}

// The tidy routine is given the block's owner, whoever frees it.
TEST_F(ThreadData, FreeingAnothersBlockKeepsOnesOwnSlotAndFreeingOnesOwnClearsIt)
{
    rt_tls_key key{};
    rt_tls_key_create(&key, 16, nullptr, record_tidy, nullptr);
    void* mine = rt_thread_area_get(&key, nullptr, nullptr);
    void* theirs = nullptr;
    uint32_t their_identity = 0;
    // The thread leaves its block unfreed, so the key's list holds two blocks when the test goes
    // on.
    side_thread other([&] {
        their_identity = rt_thread_id_current();
        theirs = rt_thread_area_get(&key, nullptr, nullptr);
    });
    ASSERT_TRUE(other.finished_within(2000));
    ASSERT_NE(theirs, mine);
    EXPECT_EQ(rt_tls_next(&key, nullptr), theirs);   // newest first
    EXPECT_EQ(rt_tls_next(&key, theirs), mine);

    rt_tls_block_free(theirs, nullptr);
    // The block freed belonged to the other thread, so this thread's slot must still lead to its
    // own block; clearing the slot on every free would lose it.
    EXPECT_EQ(rt_tls_peek(&key), mine);
    rt_tls_block_free(mine, nullptr);
    EXPECT_EQ(rt_tls_peek(&key), nullptr);
    ASSERT_EQ(tidied.size(), 2u);
    EXPECT_EQ(tidied[0].identity, their_identity);
    EXPECT_EQ(tidied[1].identity, rt_thread_id_current());
    EXPECT_EQ(rt_tls_next(&key, nullptr), nullptr);
    EXPECT_EQ(rt_tls_key_close(&key), 0);
}

TEST_F(ThreadData, AKeyWithoutRecordIsNotOpen)
{
    // A zeroed key has no record. Looking at it or locking it just answers null or 0, while a
    // request raises 198 and a close raises 200.
    rt_tls_key key{};
    EXPECT_EQ(rt_tls_peek(&key), nullptr);
    EXPECT_EQ(rt_tls_key_lock(&key), 0);
    EXPECT_EXIT(rt_thread_area_get(&key, nullptr, nullptr), ::testing::ExitedWithCode(32), "error code: 198,");
    EXPECT_EXIT(rt_tls_key_close(&key), ::testing::ExitedWithCode(32), "error code: 200,");
}

// A closed key refuses new blocks; the other thread's block is still freed,
// tidied with its owner's identity, and the last one completes the close.
TEST_F(ThreadData, ClosingWhileAnotherThreadHoldsABlockWaitsForThatBlock)
{
    rt_tls_key key{};
    rt_tls_key_create(&key, 8, nullptr, record_tidy, nullptr);
    // The test does not free this block itself, yet it is one of the two tidied in the end, ahead
    // of the other thread's.
    rt_thread_area_get(&key, nullptr, nullptr);
    void* theirs = nullptr;
    uint32_t their_identity = 0;
    // The thread ends without freeing its block. The block outlives it and still holds up the
    // close, which therefore answers 1.
    on_thread([&] {
        their_identity = rt_thread_id_current();
        theirs = rt_thread_area_get(&key, nullptr, nullptr);
    });
    EXPECT_EQ(rt_tls_key_close(&key), 1);
    EXPECT_EQ(key.state, uint32_t(rt_tls_closing));
    // While the key is closing, peek and lock already answer as they do for a key without a
    // record.
    EXPECT_EQ(rt_tls_peek(&key), nullptr);
    EXPECT_EQ(rt_tls_key_lock(&key), 0);
    EXPECT_EXIT(rt_thread_area_get(&key, nullptr, nullptr), ::testing::ExitedWithCode(32), "error code: 198,");

    // Frees the last block, and with it the record; the state moves from closing to closed without
    // a second call of the close.
    rt_tls_block_free(theirs, nullptr);
    EXPECT_EQ(key.record, nullptr);
    EXPECT_EQ(key.state, uint32_t(rt_tls_closed));
    ASSERT_EQ(tidied.size(), 2u);
    EXPECT_EQ(tidied[1].identity, their_identity);
}

// The run-time area key closed while a thread holds an area, then made
// again: the thread's request fails, its cobthreadtidy tidies its old area
// and completes the old close, and the new key and its areas are untouched.
TEST_F(ThreadData, AThreadTidiesItsAreaOfAClosedGenerationWithoutTouchingTheNewKey)
{
    // The threads take turns through step: at 1 the holder has its area, at 2 the key has been
    // closed and made again, at 3 the holder has tidied. The exit code tells which check failed: 1
    // the close, 2 the old tidy or the record, 3 the new key or this thread's area, 4 the list of
    // areas, 5 the slot.
    EXPECT_EXIT(
        {
            static std::atomic<int> step{0};
            static std::atomic<int> old_tidies{0};
            static rt_thread_area* old_area = nullptr;
            rt_area_hooks.server_thread_tidy = [](rt_thread_area* a) {
                // Counts the old area alone, so that a tidy of some other area is not taken for
                // it.
                if (a == old_area)
                    old_tidies++;
            };
            std::thread holder([&] {
                old_area = rt_thread_area_current();
                step = 1;
                while (step != 2)
                    usleep(1000);
                // By now the key has its new record, while this thread's area belongs to the old
                // one. The tidy has to reach old_area and leave the new record and its list alone.
                cobthreadtidy();
                step = 3;
            });
            while (step != 1)
                usleep(1000);
            rt_tls_key_record* old_record = kQ_thread_area_key.record;
            uint32_t old_slot = old_record->slot;
            if (rt_tls_key_close(&kQ_thread_area_key) != 1 || kQ_thread_area_key.state != rt_tls_closing)
                _exit(1);
            rt_thread_area_key_create();
            rt_tls_key_record* new_record = kQ_thread_area_key.record;
            rt_thread_area* mine = rt_thread_area_current();
            mine->exit_code = 77;
            int before = old_tidies;
            step = 2;
            holder.join();
            if (old_tidies - before < 1 || kQ_thread_area_key.record != new_record || new_record == old_record)
                _exit(2);
            if (kQ_thread_area_key.state != rt_tls_open || rt_thread_area_peek() != mine || mine->exit_code != 77)
                _exit(3);
            if (rt_thread_area_next(nullptr) != mine || rt_thread_area_next(mine) != nullptr)
                _exit(4);
            // The completed close gave its slot back: it is handed out again.
            bool slot_freed = false;
            for (int i = 0; i < 64 && !slot_freed; i++) {
                // Other free slots may be handed out before the old one, so up to 64 are tried.
                // They are not given back, as the child exits right after.
                uint32_t slot = 0;
                slot_freed = kQ_thread_key_ops.create(&slot) == 0 && slot == old_slot;
            }
            _exit(slot_freed ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ThreadData, ARequestOnAClosingKeyFromTheHolderRaises198)
{
    // Neither _exit should be reached: 0 would mean that the request returned, 1 that the holder
    // ended without a raise.
    EXPECT_EXIT(
        {
            static std::atomic<int> step{0};
            std::thread holder([] {
                // Gives the thread an area while the key is still open, so the later refusal is
                // not about threads that come too late: holding an area does not help once the key
                // is closing.
                rt_thread_area_current();
                step = 1;
                while (step != 2)
                    usleep(1000);
                rt_thread_area_get(&kQ_thread_area_key, nullptr, nullptr);
                _exit(0);
            });
            while (step != 1)
                usleep(1000);
            rt_tls_key_close(&kQ_thread_area_key);
            step = 2;
            holder.join();
            _exit(1);
        },
        ::testing::ExitedWithCode(32), "error 198");
}

// The slot store fails after the block was made: it is tidied and freed
// before the raise, so the key holds no block afterwards.
namespace {
// Global because the exit handler and the replaced routines are plain functions and can capture
// nothing.
rt_tls_key failing_key;
int failing_tidies;
int store_failure;
// Runs as an exit handler, when the raise ends the process. If a block is still listed, or the
// tidy did not run exactly once, _exit(3) takes the place of code 32 and the death test fails.
void check_no_block_left()
{
    if (rt_tls_next(&failing_key, nullptr) != nullptr || failing_tidies != 1)
        _exit(3);
}
} // namespace

TEST_F(ThreadData, AFailingSlotStoreRaisesWithNoBlockLeft)
{
    // A lack of memory has an error of its own, 105; the other two failures share 198.
    struct { int failure; const char* error; } cases[] = {
        {thread_key_no_memory, "error code: 105,"},
        {thread_key_slot_failed, "error code: 198,"},
        {thread_key_not_allocated, "error code: 198,"},
    };
    for (auto& c : cases) {
        // Set outside the death test, yet the child sees it too: it runs the test again from the
        // top and comes through this line for its own case.
        store_failure = c.failure;
        EXPECT_EXIT(
            {
                rt_tls_key_create(&failing_key, 32, nullptr,
                                  [](uint32_t*, void*, void*) { failing_tidies++; }, nullptr);
                atexit(check_no_block_left);
                kQ_thread_key_ops.set = [](uint32_t, void*) { return store_failure; };
                rt_thread_area_get(&failing_key, nullptr, nullptr);
                _exit(1);
            },
            ::testing::ExitedWithCode(32), c.error);
    }
}

namespace {
// Hides nothing of the atomics named step in the tests above, which are local to them; this one
// logs a name for the order check.
void step(const char* name) { events.push_back(name); }
} // namespace

TEST_F(ThreadData, AreaRoutinesRunInTheirOrder)
{
    // The address of events serves as an owner that is easy to recognise; release_owner checks
    // that it gets the same one back.
    rt_thread_library.create_owner = [](rt_thread_area*) -> void* { step("create-owner"); return &events; };
    // Comparing with owner_record shows that the owner was already stored in the area when this
    // hook runs.
    rt_thread_library.area_created = [](rt_thread_area* a, void* owner) {
        step(owner == a->owner_record ? "area-created" : "area-created(wrong owner)");
    };
    rt_thread_library.release_owner = [](void* owner, int flags) {
        step(owner == &events && flags == 0 ? "release-owner" : "release-owner(wrong)");
    };
    // Filled by position, so the entries must keep the order of the fields: four start routines,
    // then seven tidy routines. An entry moved here would be logged under the wrong name.
    rt_area_hooks = {
        [](rt_thread_area*) { step("debugger-start"); },    [](rt_thread_area*) { step("screen-start"); },
        [](rt_thread_area*) { step("byte-stream-start"); }, [](rt_thread_area*) { step("numeric-start"); },
        [](rt_thread_area*) { step("buffers-tidy"); },      [](rt_thread_area*) { step("byte-stream-tidy"); },
        [](rt_thread_area*) { step("screen-tidy"); },       [](rt_thread_area*) { step("heap-tidy"); },
        [](rt_thread_area*) { step("program-storage-tidy"); }, [](rt_thread_area*) { step("server-tidy"); },
        [](rt_thread_area*) { step("signal-tidy"); },
    };
    static int user_data;
    std::vector<std::string> made, freed;
    on_thread([&] {
        rt_thread_area* a = rt_thread_area_current();
        // Cuts the log in two: what has run so far belongs to making the area, and what follows
        // the clear to freeing it.
        made = events;
        events.clear();
        // Logs whether the routine was handed the area's user data, which is set just below,
        // before the free.
        a->end_routine = [](void* d) { step(d == &user_data ? "end-routine(data)" : "end-routine"); };
        a->user_data = &user_data;
        a->user_data_set = 1;
        rt_thread_area_free(a);
        // Copied before the thread ends, because its end makes and tidies an area again and would
        // add more names.
        freed = events;
    });
    std::vector<std::string> want_made = {"create-owner", "area-created", "debugger-start",
                                          "screen-start", "byte-stream-start", "numeric-start"};
    // The area's own end routine comes between the program storage and the server tidy. The owner,
    // created first, is released last.
    std::vector<std::string> want_freed = {"buffers-tidy", "byte-stream-tidy", "screen-tidy", "heap-tidy",
                                           "program-storage-tidy", "end-routine(data)", "server-tidy",
                                           "signal-tidy", "release-owner"};
    EXPECT_EQ(made, want_made);
    EXPECT_EQ(freed, want_freed);
}

// Threads cannot be stopped from outside here: only the area of a thread
// that has ended is freed (and counted); a running thread keeps its area.
TEST_F(ThreadData, StoppingOtherThreadsFreesOnlyAreasOfEndedThreads)
{
    static std::atomic<uint32_t> told{0};
    told = 0;
    // Keeps the number that comes with the threads-stopped event and ignores other events. The
    // test expects 1, for the one ended thread whose area was freed.
    rt_debugger.call_hook = [](void*, uint32_t event, uint32_t value, const char*, uint32_t, uint32_t, uint32_t) {
        if (event == rt_debugger_threads_stopped)
            told = value;
        return 0;
    };
    // Notes which areas are tidied. A single entry below shows that the running thread's area was
    // not tidied as well.
    rt_area_hooks.server_thread_tidy = [](rt_thread_area* a) { tidied.push_back({a->thread_identity, a, nullptr}); };

    // A thread the run-time started ends through its own exit, leaving its area.
    static std::atomic<rt_thread_area*> ended_area{nullptr};
    os_thread_record* record = nullptr;
    ASSERT_EQ(os_thread_start(&record, [](void*) -> int {
        rt_thread_area* a = rt_thread_area_current();
        // Makes the thread end as if inside two busy sections. Nothing counts them in
        // rt_busy_count at this point; the test adds them by hand before the stop.
        a->busy_depth = 2;
        ended_area = a;
        return 0;
    }, nullptr, 0), 0u);
    // The stop frees areas of ended threads, so the test has to wait until this one counts as
    // gone; before that its area would be kept.
    ASSERT_TRUE(eventually([&] { return kQt_os_thread_id_valid(&record, 1) == os_thread_gone; }));

    std::atomic<bool> release{false};
    std::atomic<rt_thread_area*> running_area{nullptr};
    // Shows its area and then stays alive until release is set, so the stop meets a thread that is
    // still running.
    side_thread running([&] {
        running_area = rt_thread_area_current();
        while (!release)
            nap_ms(1);
    });
    ASSERT_TRUE(eventually([&] { return running_area.load() != nullptr; }));

    rt_thread_area* mine = rt_thread_area_current();
    uint32_t busy_before = rt_busy_count;
    // Matches the busy_depth of 2 set in the ended area. The stop has to take the same 2 off
    // again, which brings the count back to busy_before.
    __atomic_add_fetch(&rt_busy_count, 2, __ATOMIC_ACQ_REL);   // the ended thread's two sections
    // The area list is still locked when this succeeds: the test walks the list without locking it
    // first and unlocks it afterwards.
    ASSERT_EQ(rt_threads_stop_others(mine, rt_stop_others_threads), 1);
    std::vector<rt_thread_area*> left;
    for (rt_thread_area* a = rt_thread_area_next(nullptr); a; a = rt_thread_area_next(a))
        left.push_back(a);
    rt_thread_area_unlock();

    EXPECT_EQ(told.load(), 1u);
    ASSERT_EQ(tidied.size(), 1u);
    EXPECT_EQ(tidied[0].data, ended_area.load());
    // A thread started by the run-time has the address of its record, cut to 32 bits, as its
    // identity.
    EXPECT_EQ(tidied[0].identity, uint32_t(uintptr_t(record)));
    EXPECT_EQ(kQt_os_thread_id_valid(&record, 0), os_thread_gone);   // its record is released
    EXPECT_EQ(rt_busy_count, busy_before);
    EXPECT_NE(std::find(left.begin(), left.end(), mine), left.end());
    EXPECT_NE(std::find(left.begin(), left.end(), running_area.load()), left.end());
    EXPECT_EQ(std::find(left.begin(), left.end(), ended_area.load()), left.end());
    // The running thread was not marked for stopping either.
    EXPECT_EQ(running_area.load()->stop_state, 0u);
    // The thread uses variables of this test by reference, so it has to finish before they go out
    // of scope.
    release = true;
    ASSERT_TRUE(running.finished_within(2000));
}
