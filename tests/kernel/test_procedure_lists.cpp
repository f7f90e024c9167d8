// Procedure lists, thread exit procedures and callback lists: ranks and
// their ties, duplicates, the walk's selections and its stop at a zero,
// and what a callback routine is given.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "kernel/procedure_lists.h"
#include "kernel/monitors.h"

namespace {

// Shared log of the numbers appended by exit_proc and proc. The routines get no pointer to the
// test, so it has to be global. Comparing the whole vector checks which entries ran and in what
// order. A test that makes several runs clears it between them.
std::vector<int> ran;

template <int N>
void exit_proc()
{
    ran.push_back(N);
}

// The answer is N, so a walk's result tells which routine answered last, and proc<0> supplies the
// zero that can stop a walk.
template <int N>
intptr_t proc(void*, uint32_t)
{
    ran.push_back(N);
    return N;
}

// Views the thread area, from thread_exit_first on, as an rt_proc_list. This holds only while the
// fields there have that type's layout, because empty() also reaches the monitor through this
// pointer.
rt_proc_list* thread_list() { return reinterpret_cast<rt_proc_list*>(&rt_thread_area_current()->thread_exit_first); }

// Takes the head off until none is left, so an empty list is fine. The loop ends only because each
// removal takes the head away. The monitor goes after the entries.
void empty(rt_proc_list* list)
{
    while (list->first)
        rt_proc_remove(list, list->first, 0);
    rt_monitor_destroy(&list->monitor, rt_monitor_allow_existing);
}

class ProcedureLists : public ::testing::Test {
  protected:
    void SetUp() override { ran.clear(); }
    void TearDown() override
    {
        // This list belongs to the thread and outlives the fixture: an entry left here would still
        // be present in the next test on the same thread.
        empty(thread_list());
        empty(&list);
    }
    rt_proc_list list{};
};

} // namespace

TEST_F(ProcedureLists, ThreadExitProceduresRunByPriorityNewestFirstAmongEquals)
{
    void* a = cobpostthreadexitproc(10, exit_proc<1>);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(cobpostthreadexitproc(10, exit_proc<1>), a);   // the same routine: the first entry
    ASSERT_NE(cobpostthreadexitproc(10, exit_proc<2>), nullptr);
    ASSERT_NE(cobpostthreadexitproc(200, exit_proc<3>), nullptr);
    // Both refusals must leave no entry behind. The run with code 0 below would otherwise show a
    // 4.
    EXPECT_EQ(cobpostthreadexitproc(-1, exit_proc<4>), nullptr);
    EXPECT_EQ(cobpostthreadexitproc(5, nullptr), nullptr);

    // Another code keeps the list; code 0 runs and empties it.
    rt_thread_exit_procs_run(rt_thread_area_current(), 1);
    EXPECT_TRUE(ran.empty());
    EXPECT_NE(thread_list()->first, nullptr);
    rt_thread_exit_procs_run(rt_thread_area_current(), 0);
    // Priority 200 goes first although it was posted last. Of the two at 10, the later post, 2,
    // runs before 1, and 1 appears once although it was posted twice.
    EXPECT_EQ(ran, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(thread_list()->first, nullptr);
    ran.clear();
    rt_thread_exit_procs_run(rt_thread_area_current(), 0);
    EXPECT_TRUE(ran.empty());
}

TEST_F(ProcedureLists, RemovingAThreadExitProcedureChecksTheEntryIsInTheList)
{
    void* a = cobpostthreadexitproc(1, exit_proc<1>);
    int not_an_entry[6] = {};
    // The pointer is looked up in the list, not taken on trust: 1 means it was not found, 0 that
    // the entry was removed.
    EXPECT_EQ(cobremovethreadexitproc(not_an_entry), 1);
    EXPECT_EQ(cobremovethreadexitproc(nullptr), 1);
    EXPECT_EQ(cobremovethreadexitproc(a), 0);
    EXPECT_EQ(thread_list()->first, nullptr);
}

TEST_F(ProcedureLists, AddFindsTheSameRoutineByScopeAndValueAndMovesItOnRequest)
{
    rt_proc_entry* e = rt_proc_add(&list, 5, proc<1>, 7, 0, 0);
    ASSERT_NE(e, nullptr);
    // With no flags, the same routine under scope 1 is neither matched nor added: the answer is
    // null, not a second entry.
    EXPECT_EQ(rt_proc_add(&list, 9, proc<1>, 7, 1, 0), nullptr);                 // another scope
    EXPECT_EQ(rt_proc_add(&list, 9, proc<1>, 7, 0, 0), e);                       // kept at its rank
    EXPECT_EQ(e->rank, 5);
    EXPECT_EQ(rt_proc_add(&list, 9, proc<1>, 7, 0, rt_proc_rerank), e);
    EXPECT_EQ(e->rank, 9);
    // With rt_proc_match_value the value takes part in the comparison, so 8 does not find the
    // entry that holds 7.
    rt_proc_entry* other = rt_proc_add(&list, 1, proc<1>, 8, 0, rt_proc_match_value);
    EXPECT_NE(other, e);                                                         // another value
    // Routine, value and scope all equal those of e, so only rt_proc_always_new can keep e from
    // being the answer.
    EXPECT_NE(rt_proc_add(&list, 1, proc<1>, 7, 0, rt_proc_always_new), e);
}

TEST_F(ProcedureLists, WalksSelectByRankValueAndScopeAndMayStopAtZero)
{
    // The four entries have ranks 1, 2, 3, 9, values 0, 4, 4, 4 and scopes 3, 0, 3, 5, so that
    // each selection below picks a different set.
    rt_proc_add(&list, 1, proc<0>, 0, 3, rt_proc_always_new);   // answers 0
    rt_proc_add(&list, 2, proc<2>, 4, 0, rt_proc_always_new);
    rt_proc_add(&list, 3, proc<3>, 4, 3, rt_proc_always_new);
    rt_proc_add(&list, 9, proc<9>, 4, 5, rt_proc_always_new);
    uint32_t four = 4;
    // The argument is the scope to match, and low and high are both included: 2 to 3 runs proc<2>
    // and proc<3>. Scope 5 "or 0" picks the entries with scopes 0 and 5, which are 2 and 9. The
    // result is the last routine's answer, or -1 when no entry was selected, as for ranks 4 to 8.
    struct { uint32_t flags; uint32_t argument; uint32_t low, high; std::vector<int> want; intptr_t result; } cases[] = {
        {0, 0, 0, 255, {0, 2, 3, 9}, 9},
        {0, 0, 2, 3, {2, 3}, 3},
        {rt_proc_walk_value, 0, 0, 255, {2, 3, 9}, 9},
        {rt_proc_walk_scope, 3, 0, 255, {0, 3}, 3},
        {rt_proc_walk_scope_or_0, 5, 0, 255, {2, 9}, 9},
        {rt_proc_walk_stop_at_zero, 0, 0, 255, {0}, 0},
        {0, 0, 4, 8, {}, -1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.flags);
        ran.clear();
        EXPECT_EQ(rt_proc_walk(&list, c.flags, &four, nullptr, c.argument, c.low, c.high), c.result);
        EXPECT_EQ(ran, c.want);
    }
    // A removing walk takes out what it runs and leaves the rest.
    ran.clear();
    rt_proc_walk(&list, rt_proc_walk_remove, &four, nullptr, 0, 2, 3);
    EXPECT_EQ(ran, (std::vector<int>{2, 3}));
    ran.clear();
    // A plain walk over the full range shows what the removal left, the entries of ranks 1 and 9.
    rt_proc_walk(&list, 0, &four, nullptr, 0, 0, 255);
    EXPECT_EQ(ran, (std::vector<int>{0, 9}));
}

namespace {

// What one call was given. The text is copied during the call, because the argument may point to
// storage that does not outlast the run; the pointer itself is kept only to be compared.
struct seen_call {
    void* subject;
    uint32_t reason;
    std::string data;
    void* argument;
};
std::vector<seen_call> seen;

int record(rt_thread_area*, void* subject, uint32_t reason, void* argument)
{
    seen.push_back({subject, reason, std::string(static_cast<const char*>(argument)), argument});
    return 0;
}

} // namespace

TEST(CallbackLists, EqualRanksRunInTheOrderAddedAndTheRunEmptiesTheList)
{
    seen.clear();
    rt_callback_list list{};
    char a[] = "a", b[] = "b", c[] = "c", d[] = "d";
    ASSERT_NE(rt_callback_entry_add(nullptr, &list, 1150, record, a, 0), nullptr);
    ASSERT_NE(rt_callback_entry_add(nullptr, &list, 1150, record, b, 0), nullptr);
    ASSERT_NE(rt_callback_entry_add(nullptr, &list, 1128, record, c, 0), nullptr);
    ASSERT_NE(rt_callback_entry_add(nullptr, &list, 1150, record, d, 0), nullptr);
    int subject = 0;
    rt_callback_list_run(nullptr, &subject, &list, rt_reason_cancel);
    ASSERT_EQ(seen.size(), 4u);
    std::string order;
    for (auto& s : seen) {
        order += s.data;
        EXPECT_EQ(s.subject, &subject);
        EXPECT_EQ(s.reason, rt_reason_cancel);
    }
    // Rank 1128 runs before 1150 although c was added third. Among equals the oldest goes first,
    // the reverse of the thread exit procedures.
    EXPECT_EQ(order, "cabd");
    EXPECT_EQ(list.first, nullptr);
    rt_callback_list_monitor_destroy(&list, 0);
}

TEST(CallbackLists, DataLengthZeroHandsThePointerAndALengthACopy)
{
    seen.clear();
    rt_callback_list list{};
    char plain[] = "plain";
    char copied[] = "copied";
    rt_callback_entry_add(nullptr, &list, 1, record, plain, 0);
    // The length counts the terminating zero, which record needs to read the copy as a string.
    rt_callback_entry_add(nullptr, &list, 2, record, copied, sizeof copied);
    copied[0] = 'X';   // the copy was taken at the add
    rt_callback_list_run(nullptr, nullptr, &list, rt_reason_delete);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].argument, static_cast<void*>(plain));
    EXPECT_NE(seen[1].argument, static_cast<void*>(copied));
    EXPECT_EQ(seen[1].data, "copied");
    rt_callback_list_monitor_destroy(&list, 0);
}

TEST(CallbackLists, TakeRunsOnRequestAndOnlyAnEntryStillInTheList)
{
    seen.clear();
    rt_callback_list list{};
    char x[] = "x";
    rt_callback_entry* e = rt_callback_entry_add(nullptr, &list, 1, record, x, 0);
    rt_callback_entry* f = rt_callback_entry_add(nullptr, &list, 2, record, x, 0);
    // Moves f from rank 2 to 0 and so ahead of e, which has rank 1.
    rt_callback_entry_rerank(&list, f, 0);
    EXPECT_EQ(list.first, f);
    EXPECT_TRUE(rt_callback_entry_take(nullptr, &list, e, rt_reason_on_request, 1));
    EXPECT_EQ(seen.size(), 1u);
    // The last argument decides the call: with 1 the entry was run and removed, with 0 it is only
    // removed, so the count stays at 1.
    EXPECT_TRUE(rt_callback_entry_take(nullptr, &list, f, rt_reason_on_request, 0));
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(list.first, nullptr);
    rt_callback_list_monitor_destroy(&list, 0);
}
