// Per-thread program data, the chain unwind, the active tests and the handle table.
#include <gtest/gtest.h>
#include <string.h>
#include <vector>
#include "exec/memory_map.h"
#include "exec/program_storage.h"
#include "kernel/save_areas.h"
#include "memory/memory.h"
#include "support/side_thread.h"
#include "support/test_programs.h"

namespace {

// Counts the release calls for pool blocks. The allocator takes a plain function, so the counter
// is static, and a test must reset it before counting.
struct released_pool {
    static inline int count = 0;
    static void note(void*) { ++count; }
};

// Allocates a small block that belongs to the pool and has note as its release routine, so
// emptying the pool can be seen from outside.
void* pool_block(void** pool)
{
    return mem_alloc_core(16, pool, released_pool::note, 1, 0x8001);
}

}  // namespace

TEST(ThreadData, TwoThreadsGetTheirOwnBlocksEachInitialisedOnce)
{
    test_program p("THRDATA");
    thread_key_create(&p.header, 32);
    void* key = p.ext.thread_key;
    // A second call for the same program must leave the key alone; a new key would cut off the
    // data already stored under the old one.
    thread_key_create(&p.header, 32);
    EXPECT_EQ(p.ext.thread_key, key);   // made once

    // Neither of the two possible answers, so the checks also show that the call wrote the value.
    int fresh = -1;
    // With a null area the call works on the current thread: the block turns up in that thread's
    // list below.
    void* mine = thread_data_get(nullptr, &p.header, &fresh);
    EXPECT_EQ(fresh, 1);
    EXPECT_EQ(thread_data_get(nullptr, &p.header, &fresh), mine);
    EXPECT_EQ(fresh, 0);
    rt_thread_area* area = rt_thread_area_current();
    // The data lies directly behind its list element, so the element's address plus one element is
    // the address handed out.
    EXPECT_EQ(static_cast<prog_thread_element*>(area->prog_storage_list) + 1, mine);

    void* theirs = nullptr;
    int fresh_first = -1, fresh_second = -1;
    side_thread t([&] {
        theirs = thread_data_get(nullptr, &p.header, &fresh_first);
        thread_data_get(nullptr, &p.header, &fresh_second);
        // The thread frees its own list before it ends, as the main thread's release below passes
        // only its own area.
        thread_data_list_free(nullptr);
    });
    ASSERT_TRUE(t.finished_within(5000));
    EXPECT_NE(theirs, nullptr);
    // The other block is already freed at this point, so only its address is compared and nothing
    // is read through it. The first block is still allocated, so the two addresses cannot
    // coincide.
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(fresh_first, 1);
    EXPECT_EQ(fresh_second, 0);
    thread_data_release(area, &p.header, 0);
    EXPECT_EQ(area->prog_storage_list, nullptr);
}

// The last argument of the release chooses between two outcomes: 1 keeps key and block but has the
// data initialised again, and 0 gives up both.
TEST(ThreadData, CancelWithResetKeepsBlocksAndWithoutResetMakesNewOnes)
{
    test_program p("THRRESET");
    thread_key_create(&p.header, 8);
    rt_thread_area* area = rt_thread_area_current();
    void* first = thread_data_get(area, &p.header, nullptr);
    void** pool = thread_pool_get(area, &p.header);
    released_pool::count = 0;
    ASSERT_NE(pool_block(pool), nullptr);

    // The block itself survives a reset, which is why its address can be compared afterwards.
    thread_data_release(area, &p.header, 1);
    EXPECT_EQ(released_pool::count, 1);      // the pool goes
    EXPECT_EQ(*pool, nullptr);
    int fresh = 0;
    EXPECT_EQ(thread_data_get(area, &p.header, &fresh), first);
    // The same address is reported as fresh, so the caller knows it must initialise the contents
    // once more.
    EXPECT_EQ(fresh, 1);                     // and the data is made again

    // The pool was emptied by the reset, so a new block is needed to see the second release; it
    // brings the count from 1 to 2.
    ASSERT_NE(pool_block(thread_pool_get(area, &p.header)), nullptr);
    void* old_key = p.ext.thread_key;
    thread_data_release(area, &p.header, 0);
    EXPECT_EQ(released_pool::count, 2);
    EXPECT_EQ(p.ext.thread_key, nullptr);
    EXPECT_EQ(area->prog_storage_list, nullptr);
    thread_key_create(&p.header, 8);
    // Only checked against null: a released key may be handed out again, so a comparison with the
    // old one would prove nothing.
    EXPECT_NE(p.ext.thread_key, nullptr);
    (void)old_key;
    thread_data_get(area, &p.header, &fresh);
    EXPECT_EQ(fresh, 1);
    thread_data_release(area, &p.header, 0);
}

// Asking for the pool first must work as well, without an earlier thread_key_create.
TEST(ThreadData, PoolOfAProgramWithoutKeyMakesTheKey)
{
    test_program p("THRPOOL");
    void** pool = thread_pool_get(nullptr, &p.header);
    ASSERT_NE(pool, nullptr);
    EXPECT_NE(p.ext.thread_key, nullptr);
    EXPECT_EQ(*pool, nullptr);
    thread_data_release(nullptr, &p.header, 0);
}

namespace {
std::vector<void*> released_handles;
// Notes the handles in the order they are released; the first argument is expected to be zero.
void note_release(uint32_t zero, void* handle)
{
    EXPECT_EQ(zero, 0u);
    released_handles.push_back(handle);
}
}  // namespace

// The middle activation belongs to a serial program and holds its lock, so the unwind has to do
// what the skipped unlock would have done.
TEST(ChainUnwind, NullTargetEmptiesTheChainDropsMixedRecordsAndLeavesSerialSections)
{
    test_program serial("SERIAL");
    serial.header.storage_flags |= program_storage_serial;
    rt_lock_init(&serial.ext.program_lock);
    test_program plain("PLAIN");
    test_activation outer(plain), middle(serial), inner(plain);
    rt_thread_area* area = rt_thread_area_current();
    outer.push(area);
    middle.push(area);
    // Entered after the push of middle, as a running serial program would hold it while it calls
    // inner.
    plat_lock_enter(&serial.ext.program_lock.cs);
    inner.push(area);
    // The list runs from newest to oldest, m1 and then m2, so the handles must be released as 1
    // and then 2.
    prog_mixed_record m2{nullptr, &middle.frame, prog_mixed_in_chain, reinterpret_cast<void*>(2)};
    prog_mixed_record m1{&m2, &inner.frame, prog_mixed_in_chain, reinterpret_cast<void*>(1)};
    area->mixed_list = &m1;
    released_handles.clear();
    // The release hook is global; it is set for this one unwind and cleared directly afterwards.
    prog_mixed_release = note_release;

    chain_unwind(area, nullptr);
    prog_mixed_release = nullptr;
    EXPECT_EQ(area->current_frame, nullptr);
    EXPECT_EQ(area->mixed_list, nullptr);
    EXPECT_EQ(released_handles, (std::vector<void*>{reinterpret_cast<void*>(1), reinterpret_cast<void*>(2)}));
    // A depth of 0 means this thread no longer owns the section that it entered once above.
    EXPECT_EQ(plat_lock_own_depth(&serial.ext.program_lock.cs), 0u);
    for (test_activation* a : {&outer, &middle, &inner})
        EXPECT_EQ(a->frame.program_ref.caller, nullptr);
    // Done at the end, when the section has been left.
    rt_lock_delete(&serial.ext.program_lock);
}

// The target itself stays: an activation remains current, and a mixed record remains the head of
// its list.
TEST(ChainUnwind, ToAnActivationOrAMixedRecordKeepsWhatLiesBelow)
{
    test_program p("UNWIND");
    test_activation outer(p), middle(p), inner(p);
    rt_thread_area* area = rt_thread_area_current();
    outer.push(area);
    middle.push(area);
    inner.push(area);
    // One record follows outer and the other follows inner, so an unwind to middle must drop just
    // the upper one.
    prog_mixed_record below{nullptr, &outer.frame, prog_mixed_in_chain, nullptr};
    prog_mixed_record above{&below, &inner.frame, prog_mixed_in_chain, nullptr};
    area->mixed_list = &above;

    // Takes out inner alone; the link from middle to outer must be left intact.
    chain_unwind(area, &middle.frame);
    EXPECT_EQ(area->current_frame, &middle.frame);
    EXPECT_EQ(middle.frame.program_ref.caller, &outer.frame);
    EXPECT_EQ(area->mixed_list, &below);   // the record of the removed activation is dropped

    // A mixed record as the target: the chain ends at the activation it follows.
    chain_unwind(area, &below);
    // The record follows outer, so middle is removed although the target was not an activation.
    EXPECT_EQ(area->current_frame, &outer.frame);
    EXPECT_EQ(area->mixed_list, &below);
    // Empties the chain before the local frames and records go out of scope.
    chain_unwind(area, nullptr);
}

namespace {
// Keeps address and length of each removal, so the rows can check which area was given back as
// well as how often.
struct recorded_map {
    static inline std::vector<std::pair<void*, uint32_t>> removed;
    static inline int answer = 0;
    static int deregister(void* address, uint32_t length)
    {
        removed.emplace_back(address, length);
        return answer;
    }
};
}  // namespace

TEST(ChainUnwind, DeregistersLocalStorageUnderTheRegistrationTest)
{
    xm_map_ops saved = xm_map;
    xm_map.deregister_area = recorded_map::deregister;
    // Both conditions must hold, a flag that registers and a size above zero: 0x20000 with 64
    // bytes is removed, the same flag with 0 bytes is not.
    struct row {
        uint32_t flags;
        uint32_t local_size;
        bool removed;
    } rows[] = {
        {0x20000, 64, true},    // registered by 0x20000 alone: removed as well
        {0x00100, 64, true},
        {0x00200, 64, true},
        {0x01000, 64, false},   // 0x1000 alone registers nothing
        {0x20000, 0, false},
    };
    for (const row& r : rows) {
        test_program p("LOCALS");
        p.header.storage_flags = r.flags;
        p.header.local_size = r.local_size;
        test_activation a(p);
        rt_thread_area* area = rt_thread_area_current();
        // Pushed by hand, so the unwind alone accounts for what is recorded.
        a.push(area);
        recorded_map::removed.clear();
        chain_unwind(area, nullptr);
        ASSERT_EQ(recorded_map::removed.size(), r.removed ? 1u : 0u) << std::hex << r.flags;
        if (r.removed) {
            // The removal must cover the same area as the registration, from the start of the
            // local storage over its full size.
            EXPECT_EQ(recorded_map::removed[0].first, a.local);
            EXPECT_EQ(recorded_map::removed[0].second, r.local_size);
        }
    }
    // The table is process-wide and would otherwise keep calling the double in later tests.
    xm_map = saved;
}

TEST(ActiveChain, ActiveAndRecursiveTestsHonourTheDataContext)
{
    test_program p("CONTEXTS");
    p.header.storage_flags |= program_storage_per_context;
    uint8_t ws0[8], ws1[8];
    void* blocks[2] = {ws0, ws1};
    p.ext.per_context_data = blocks;
    p.ext.per_context_count = 2;
    test_activation in0(p), again(p);
    // The working storage ties each activation to a context: in0 to context 0 and again to context
    // 1.
    in0.storage.working_storage = ws0;
    again.storage.working_storage = ws1;
    rt_thread_area* area = rt_thread_area_current();
    uint32_t saved_context = area->data_context;
    area->data_context = 0;
    EXPECT_EQ(program_is_active(area, &p.header), 0);
    in0.push(area);
    EXPECT_EQ(program_is_active(area, &p.header), 1);
    area->data_context = 1;
    EXPECT_EQ(program_is_active(area, &p.header), 0);   // active only in context 0
    again.push(area);
    // The program is in the chain twice, but the lower activation uses the other context's
    // storage.
    EXPECT_EQ(program_is_recursive(&again.frame), 0);
    area->data_context = 0;
    // Removes again and keeps in0, so the next activation lies directly above one with the same
    // storage.
    chain_unwind(area, &in0.frame);
    test_activation same(p);
    same.storage.working_storage = ws0;
    same.push(area);
    // Both frames now use ws0 in context 0, which makes this a true recursion.
    EXPECT_EQ(program_is_recursive(&same.frame), 1);
    chain_unwind(area, nullptr);
    area->data_context = saved_context;
}

TEST(HandleTable, HandlesAreOneBasedAndTakeRemoves)
{
    prog_handle_table table{};
    handle_table_init(&table);
    int a = 1, b = 2;
    uint32_t ha = handle_add(&table, &a);
    uint32_t hb = handle_add(&table, &b);
    EXPECT_EQ(ha, 1u);
    EXPECT_EQ(hb, 2u);
    // Starts at a valid address, so the null expected for a bad handle must really have been
    // stored.
    void* out = &a;
    struct row {
        uint32_t handle;
        int found;
        void* item;
    } rows[] = {{0, 0, nullptr}, {1, 1, &a}, {2, 1, &b}, {3, 0, nullptr}, {1000, 0, nullptr}};
    // Handle 0 is not a valid handle, and 3 and 1000 lie beyond the two in use; all three answer 0
    // and store null.
    for (const row& r : rows) {
        EXPECT_EQ(handle_get(&table, &out, r.handle), r.found) << r.handle;
        EXPECT_EQ(out, r.item) << r.handle;
    }
    // A take hands out the item and empties its place, so a later get or take with the same handle
    // finds nothing.
    EXPECT_EQ(handle_take(&table, &out, 1), 1);
    EXPECT_EQ(out, &a);
    EXPECT_EQ(handle_get(&table, &out, 1), 0);
    EXPECT_EQ(handle_take(&table, &out, 1), 0);
    // Handle 1 was taken above and is the free place; 2 is still in use, so the loop below gets 3
    // to 22.
    EXPECT_EQ(handle_add(&table, &a), 1u);   // the free place is used again
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(handle_add(&table, &b), uint32_t(3 + i));   // and the table grows
    handle_table_destroy(&table);
}
