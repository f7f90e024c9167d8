// Data contexts: attaching creates, single-thread contexts refuse a second
// thread, the default and current contexts cannot go, detaching the last
// count destroys (and tells the programs to drop their data), and a
// program's block is made once per context.
#include <gtest/gtest.h>
#include <vector>
#include "kernel/data_contexts.h"
#include "support/side_thread.h"

namespace {

// Collects the slot numbers given to the drop hook. The tests check how many there are, which
// tells whether a context was really destroyed.
std::vector<uint32_t> dropped;
void record_drop(rt_thread_area*, uint32_t slot) { dropped.push_back(slot); }

// A fresh table each test; the main thread's counts go with the old one.
class DataContexts : public ::testing::Test {
  protected:
    void SetUp() override
    {
        area = rt_thread_area_current();
        // The thread's counts belong to the old table, so they are let go before dc_term ends it;
        // TearDown keeps the same order.
        dc_thread_tidy(area);
        dc_term();
        ASSERT_EQ(dc_init(), 1);
        dropped.clear();
        // Set only after the old table has gone, so that ending it adds nothing to the list.
        // TearDown clears the hook before its own dc_term for the same reason.
        dc_needs.context_drop = record_drop;
    }
    void TearDown() override
    {
        dc_needs.context_drop = nullptr;
        dc_thread_tidy(area);
        dc_term();
    }
    // Runs a body on another thread (with its own run-time area) and waits.
    static void on_other_thread(std::function<void(rt_thread_area*)> body)
    {
        // The area is asked for inside the thread, so the body gets that thread's own and not the
        // caller's. The body may use the caller's locals by reference because the caller waits for
        // it to finish.
        side_thread t([&] { body(rt_thread_area_current()); });
        ASSERT_TRUE(t.finished_within(5000));
    }
    uint32_t current_value()
    {
        // A starting value that no test uses as a context, so a dc_get that reports success
        // without writing is noticed.
        uint32_t v = 0xDEAD;
        EXPECT_EQ(dc_get(area, &v), dc_done);
        return v;
    }
    rt_thread_area* area = nullptr;
};

TEST_F(DataContexts, OptionsAboveTheirRangeGiveSeven)
{
    // No context 5 exists, so getting dc_bad_option from detach and destroy, and not dc_unknown,
    // shows that the option is checked before the value is looked up.
    EXPECT_EQ(dc_create(2, 5), dc_bad_option);
    EXPECT_EQ(dc_attach(area, 2, 5), dc_bad_option);
    EXPECT_EQ(dc_detach(area, 4, 5), dc_bad_option);
    EXPECT_EQ(dc_destroy(area, 1, 5), dc_bad_option);
}

TEST_F(DataContexts, CreateRefusesAValueThatExists)
{
    EXPECT_EQ(dc_create(0, 5), dc_done);
    EXPECT_EQ(dc_create(0, 5), dc_exists);
    EXPECT_EQ(dc_create(0, 0), dc_exists) << "the default context";
}

TEST_F(DataContexts, AttachingToAnUnknownValueCreatesTheContext)
{
    EXPECT_EQ(dc_set(area, 77), dc_unknown);
    // Attaching makes the context but does not make it current; that takes the dc_set below. The
    // reset then goes back to the default context, whose value is 0.
    EXPECT_EQ(dc_attach(area, 0, 77), dc_done);
    EXPECT_EQ(dc_create(0, 77), dc_exists);
    EXPECT_EQ(dc_set(area, 77), dc_done);
    EXPECT_EQ(current_value(), 77u);
    dc_thread_reset(area);
    EXPECT_EQ(current_value(), 0u);
}

TEST_F(DataContexts, SetNeedsTheThreadToBeAttachedExceptToTheDefault)
{
    // Creating does not attach the caller, so the context is known and dc_set still refuses it
    // with a different code from the one for an unknown value.
    ASSERT_EQ(dc_create(0, 8), dc_done);
    EXPECT_EQ(dc_set(area, 8), dc_not_attached);
    EXPECT_EQ(dc_set(area, 0), dc_done);
}

TEST_F(DataContexts, ASingleThreadContextRefusesASecondThread)
{
    ASSERT_EQ(dc_attach(area, dc_single_thread, 9), dc_done);
    EXPECT_EQ(dc_attach(area, 0, 9), dc_done) << "the holder may attach again";
    int other = -100;
    // The second thread asks with option 0 and is still refused: the restriction stays with the
    // context from its creation and does not depend on the later call.
    on_other_thread([&](rt_thread_area* a) { other = dc_attach(a, 0, 9); });
    EXPECT_EQ(other, dc_not_attached);
    int shared = -100;
    ASSERT_EQ(dc_attach(area, 0, 10), dc_done);
    on_other_thread([&](rt_thread_area* a) { shared = dc_attach(a, 0, 10); });
    EXPECT_EQ(shared, dc_done) << "a plain context takes both";
}

TEST_F(DataContexts, TheDefaultContextCannotBeDestroyed)
{
    EXPECT_EQ(dc_destroy(area, 0, 0), dc_default_context);
    EXPECT_EQ(dc_destroy(area, 0, 123), dc_unknown);
}

TEST_F(DataContexts, AContextInUseCannotBeDestroyed)
{
    ASSERT_EQ(dc_attach(area, 0, 11), dc_done);
    ASSERT_EQ(dc_set(area, 11), dc_done);
    EXPECT_EQ(dc_destroy(area, 0, 11), dc_in_use);
    // Takes away the first of two reasons for refusing. The context is no longer current, but the
    // thread's count still holds it.
    dc_thread_reset(area);
    EXPECT_EQ(dc_destroy(area, 0, 11), dc_in_use) << "still attached";
    EXPECT_TRUE(dropped.empty());
    // Created without being attached, so nothing holds it and the destroy goes through.
    EXPECT_EQ(dc_create(0, 12), dc_done);
    EXPECT_EQ(dc_destroy(area, 0, 12), dc_done);
    EXPECT_EQ(dropped.size(), 1u) << "the programs are told to drop their data";
    EXPECT_EQ(dc_set(area, 12), dc_unknown);
}

TEST_F(DataContexts, DetachingTheCurrentContextGivesSix)
{
    ASSERT_EQ(dc_attach(area, 0, 13), dc_done);
    ASSERT_EQ(dc_set(area, 13), dc_done);
    EXPECT_EQ(dc_detach(area, 0, 13), dc_in_use);
    // Asking for all threads does not get round the rule for the current context. The default
    // context, tried next, answers like a value that was never created.
    EXPECT_EQ(dc_detach(area, dc_detach_all_threads, 13), dc_in_use);
    EXPECT_EQ(dc_detach(area, 0, 0), dc_unknown);
    EXPECT_EQ(dc_detach(area, 0, 999), dc_unknown);
}

TEST_F(DataContexts, TheLastDetachDestroysUnlessKept)
{
    struct {
        uint32_t flags;
        int recreate;   // dc_create of the value afterwards
    } cases[] = {{0, dc_done}, {dc_detach_keep, dc_exists}};
    uint32_t value = 20;
    for (auto c : cases) {
        // A new value for each case, 21 and then 22, keeps the two apart, since the kept context
        // outlives its case.
        ++value;
        dropped.clear();
        // Two attaches give a count of two, so the first detach leaves one and the second reaches
        // zero. With flags 0 that destroys the context, and a third detach finds it unknown; with
        // dc_detach_keep it stays, so the third finds it unattached and no drop is reported.
        ASSERT_EQ(dc_attach(area, 0, value), dc_done);
        ASSERT_EQ(dc_attach(area, 0, value), dc_done);
        EXPECT_EQ(dc_detach(area, c.flags, value), dc_done);
        EXPECT_EQ(dc_create(0, value), dc_exists) << "one count left";
        EXPECT_EQ(dc_detach(area, c.flags, value), dc_done);
        EXPECT_EQ(dc_detach(area, c.flags, value), c.flags ? dc_not_attached : dc_unknown);
        EXPECT_EQ(dc_create(0, value), c.recreate) << c.flags;
        EXPECT_EQ(dropped.size(), c.flags ? 0u : 1u);
    }
}

TEST_F(DataContexts, DetachingForAllThreadsTakesOneCountOfEach)
{
    ASSERT_EQ(dc_attach(area, 0, 30), dc_done);
    EXPECT_EQ(dc_detach(area, dc_detach_all_threads, 31), dc_unknown);
    // The same call on value 31 now gives another answer, which separates a context that does not
    // exist from one that nobody holds.
    ASSERT_EQ(dc_create(0, 31), dc_done);
    EXPECT_EQ(dc_detach(area, dc_detach_all_threads, 31), dc_not_attached) << "nobody attached";
    EXPECT_EQ(dc_detach(area, dc_detach_all_threads, 30), dc_done);
    EXPECT_EQ(dc_set(area, 30), dc_unknown) << "destroyed once no thread holds it";
    EXPECT_EQ(dropped.size(), 1u);
}

TEST_F(DataContexts, AThreadThatEndsLetsGoOfItsContexts)
{
    ASSERT_EQ(dc_attach(area, 0, 40), dc_done);
    on_other_thread([&](rt_thread_area* a) { EXPECT_EQ(dc_attach(a, 0, 40), dc_done); });
    // Keeping the context matters here: if this detach destroyed it, the dc_destroy below would
    // answer dc_unknown. If the ended thread's count were still there, it would answer dc_in_use.
    ASSERT_EQ(dc_detach(area, dc_detach_keep, 40), dc_done);
    EXPECT_EQ(dc_destroy(area, 0, 40), dc_done) << "the other thread's count went with its area";
}

TEST_F(DataContexts, AProgramBlockIsMadeOncePerContext)
{
    rt_array blocks{};
    void* first = nullptr;
    void* again = nullptr;
    // The arrays start empty and are made at the first call, even when no block is asked for. No
    // block is made by it, since the next call still answers dc_done and not dc_exists.
    EXPECT_EQ(dc_program_block(area, &blocks, nullptr, 411, 64), dc_done) << "null out only makes the arrays";
    EXPECT_EQ(blocks.count, dc_program_blocks_initial);
    EXPECT_EQ(dc_program_block(area, &blocks, &first, 411, 64), dc_done);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(dc_program_block(area, &blocks, &again, 411, 64), dc_exists);
    EXPECT_EQ(again, first);

    // Another context gets a block of its own; the array grows to its slot.
    for (uint32_t v = 50; v < 62; v++)
        ASSERT_EQ(dc_attach(area, 0, v), dc_done);
    // Twelve new contexts and the default make thirteen, so the block of the last one needs a slot
    // beyond the early ones and the array has to grow.
    ASSERT_EQ(dc_set(area, 61), dc_done);
    void* other = nullptr;
    EXPECT_EQ(dc_program_block(area, &blocks, &other, 411, 64), dc_done);
    EXPECT_NE(other, first);
    EXPECT_GE(blocks.count, 16u);
    // Growing must carry the old entries over: slot 0, the default context's, still holds the
    // first block.
    EXPECT_EQ(static_cast<void**>(blocks.base)[0], first);
    dc_thread_reset(area);
    dc_blocks_free(&blocks);
    EXPECT_EQ(blocks.base, nullptr);
    EXPECT_EQ(blocks.ops, nullptr);
}

} // namespace
