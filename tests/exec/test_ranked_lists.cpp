// Ranked procedure lists: order, adding, duplicates, removal during walks,
// walk filters, destroy and the take-over of a list whose holder ended.
#include <gtest/gtest.h>
#include <thread>
#include <vector>
#include "exec/ranked_lists.h"
#include "kernel/thread_data.h"
#include "platform/jump.h"

namespace {

// Shared by the routines and the tests; SetUp and the walk helper empty it, so one walk's tags do
// not mix with another's.
std::vector<int> calls;

// Routines that record their tag (the entry's value) and answer 1.
int note(void*, uint32_t value)
{
    calls.push_back(int(value));
    return 1;
}
// The list recognises a procedure by its address, so entries that are to count as different ones
// need functions of their own.
int note_b(void*, uint32_t value) { return note(nullptr, value); }
int note_c(void*, uint32_t value) { return note(nullptr, value); }
int note_d(void*, uint32_t value) { return note(nullptr, value); }
// Records its tag like the others, but its answer ends a walk that stops at zero.
int answer_zero(void*, uint32_t value)
{
    calls.push_back(int(value));
    return 0;
}

class RankedList : public ::testing::Test {
  protected:
    void SetUp() override { calls.clear(); }
    // Runs for a list that was never created too; destroying it still answers 1.
    void TearDown() override { EXPECT_EQ(rt_plist_destroy(&list), 1); }
    // Walks the full rank range from 0 to 255 and returns a copy of the tags, so a later walk
    // cannot change a result already taken.
    std::vector<int> walk(uint32_t flags = 0, uint32_t scope = 0, rt_plist_routine routine = nullptr,
                          uint32_t value = 0)
    {
        calls.clear();
        rt_plist_walk(list, flags, scope, routine, value, 0, 255, nullptr, nullptr);
        return calls;
    }
    // Entries in list order, checking that previous links mirror next links.
    std::vector<uint32_t> values()
    {
        std::vector<uint32_t> out;
        rt_plist_entry* previous = nullptr;
        for (rt_plist_entry* e = list ? list->first : nullptr; e; e = e->next) {
            // A forward pass alone would not notice a broken backward link, which a later removal
            // depends on.
            EXPECT_EQ(e->previous, previous);
            previous = e;
            out.push_back(e->value);
        }
        return out;
    }
    rt_plist* list = nullptr;
};

} // namespace

// Lower ranks run first, and of the two entries with rank 64 the later one, 4, comes before 1: the
// order is 3, 4, 1, 2.
TEST_F(RankedList, EqualRanksRunNewestFirst)
{
    rt_plist_add(&list, 0, 64, 0, note, 1);
    rt_plist_add(&list, 0, 150, 0, note_b, 2);
    rt_plist_add(&list, 0, 10, 0, note_c, 3);
    rt_plist_add(&list, 0, 64, 0, note_d, 4);
    EXPECT_EQ(walk(), (std::vector<int>{3, 4, 1, 2}));
    EXPECT_EQ(values(), (std::vector<uint32_t>{3, 4, 1, 2}));
    calls.clear();
    // Both bounds are inclusive: 11 to 64 leaves out the ranks 10 and 150 and still calls the two
    // entries at 64.
    rt_plist_walk(list, 0, 0, nullptr, 0, 11, 64, nullptr, nullptr);
    EXPECT_EQ(calls, (std::vector<int>{4, 1}));
}

TEST_F(RankedList, TheSameRoutineGivesTheExistingEntryMovesWithReplaceOrFailsInAnotherScope)
{
    rt_plist_entry* first = rt_plist_add(&list, 0, 64, 0, note, 1);
    rt_plist_add(&list, 0, 100, 0, note_b, 2);
    ASSERT_NE(first, nullptr);
    // Without the replace flag the new rank and value are ignored and the entry keeps rank 64 and
    // value 1.
    EXPECT_EQ(rt_plist_add(&list, 0, 200, 0, note, 9), first);
    EXPECT_EQ(rt_plist_add(&list, rt_plist_replace_rank, 64, 0, note, 9), first);   // same rank: kept
    // The routine is already there for scope 0, so adding it for scope 7 is refused with null.
    EXPECT_EQ(rt_plist_add(&list, 0, 64, 7, note, 9), nullptr);
    // With the flag and a different rank the entry takes over the new value as well, and moves
    // behind the one at rank 100.
    rt_plist_entry* moved = rt_plist_add(&list, rt_plist_replace_rank, 200, 0, note, 5);
    ASSERT_NE(moved, nullptr);
    uint8_t rank = 0;
    EXPECT_EQ(rt_plist_find(list, note, &rank), moved);
    EXPECT_EQ(rank, 200);
    EXPECT_EQ(values(), (std::vector<uint32_t>{2, 5}));
    EXPECT_EQ(rt_plist_add(&list, 0, 1, 0, nullptr, 0), nullptr);
    EXPECT_EQ(rt_plist_add(nullptr, 0, 1, 0, note, 0), nullptr);
}

TEST_F(RankedList, DuplicatesAreMarkedAndRemovedTogether)
{
    rt_plist_entry* a = rt_plist_add(&list, rt_plist_allow_duplicates, 10, 0, note, 1);
    rt_plist_entry* b = rt_plist_add(&list, rt_plist_allow_duplicates, 20, 0, note, 2);
    rt_plist_add(&list, 0, 30, 0, note_b, 3);
    ASSERT_NE(a, b);
    EXPECT_TRUE(a->flags & rt_plist_duplicate);
    EXPECT_TRUE(b->flags & rt_plist_duplicate);
    // The null in the array is passed over, so a caller may leave gaps in it.
    rt_plist_routine gone[] = {note, nullptr};
    // The answer says whether something was removed, not how much: two entries go and the result
    // is 1.
    EXPECT_EQ(rt_plist_remove_routines(list, 2, gone), 1);
    EXPECT_EQ(values(), (std::vector<uint32_t>{3}));
    EXPECT_EQ(rt_plist_remove_routines(list, 2, gone), 0);
    rt_plist_routine none[] = {nullptr};
    EXPECT_EQ(rt_plist_remove_routines(list, 1, none), 0);
    EXPECT_EQ(rt_plist_remove_routines(nullptr, 1, gone), 0);
}

namespace {
// The routines ignore their first argument and find the list through this pointer.
rt_plist* walked;
// Removes its own entry while it is being called. The entry is only marked until the call ends,
// and a find in the meantime already passes it over.
int remove_self(void*, uint32_t value)
{
    calls.push_back(int(value));
    rt_plist_entry* e = rt_plist_find(walked, remove_self, nullptr);
    EXPECT_EQ(rt_plist_remove(walked, e, nullptr, 0), e);
    EXPECT_TRUE(e->flags & rt_plist_removal_pending);   // still readable: freed after the call
    EXPECT_EQ(rt_plist_find(walked, remove_self, nullptr), nullptr);
    return 1;
}
} // namespace

TEST_F(RankedList, ARoutineThatRemovesItselfRunsToItsEndAndTheWalkGoesOn)
{
    rt_plist_add(&list, 0, 1, 0, note, 1);
    rt_plist_add(&list, 0, 2, 0, remove_self, 2);
    rt_plist_add(&list, 0, 3, 0, note_b, 3);
    // Set after the adds, because the first of them creates the list.
    walked = list;
    EXPECT_EQ(walk(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(values(), (std::vector<uint32_t>{1, 3}));
    // The walk has let go of the list and forgotten its current entry, so another thread could use
    // it.
    EXPECT_EQ(list->owner, 0u);
    EXPECT_EQ(list->current, nullptr);
}

TEST_F(RankedList, StopAtZeroLeavesTheLaterEntries)
{
    rt_plist_add(&list, 0, 1, 0, note, 1);
    rt_plist_add(&list, 0, 2, 0, answer_zero, 2);
    rt_plist_add(&list, 0, 3, 0, note_b, 3);
    // Entries are taken out as they are called. The one that answers zero has been called too, so
    // it goes as well, and only 3 is left.
    EXPECT_EQ(walk(rt_plist_stop_at_zero | rt_plist_take_out), (std::vector<int>{1, 2}));
    EXPECT_EQ(values(), (std::vector<uint32_t>{3}));
}

namespace {
// The walk calls the adapter in place of the routine and leaves the actual call to it; the added
// 100 shows that it ran first.
int adapted(rt_plist_routine routine, void* argument, uint32_t value)
{
    calls.push_back(100 + int(value));
    return routine(argument, value);
}
} // namespace

TEST_F(RankedList, FiltersAndAdapterSelectWhatTheySay)
{
    rt_plist_add(&list, 0, 1, 0, note, 1);      // process-wide
    rt_plist_add(&list, 0, 2, 7, note_b, 2);    // run unit 7
    rt_plist_add(&list, 0, 3, 8, note_c, 3);    // run unit 8
    rt_plist_add(&list, 0, 4, 7, note_d, 4);
    // Scope 0 stands for process-wide entries, so asking for scope 0 only gives 1. Filters
    // combine: value 3 exists, but in scope 8, so together with scope 7 nothing is selected.
    struct { uint32_t flags; uint32_t scope; rt_plist_routine routine; uint32_t value; std::vector<int> want; } cases[] = {
        {0, 0, nullptr, 0, {1, 2, 3, 4}},
        {rt_plist_scope_only, 7, nullptr, 0, {2, 4}},
        {rt_plist_scope_only, 0, nullptr, 0, {1}},
        {rt_plist_scope_or_process, 8, nullptr, 0, {1, 3}},
        {rt_plist_routine_only, 0, note_c, 0, {3}},
        {rt_plist_value_only, 0, nullptr, 4, {4}},
        {rt_plist_value_only | rt_plist_scope_only, 7, nullptr, 3, {}},
        {rt_plist_no_call, 0, nullptr, 0, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(walk(c.flags, c.scope, c.routine, c.value), c.want);
    }
    calls.clear();
    rt_plist_walk(list, rt_plist_scope_only, 8, nullptr, 0, 0, 255, adapted, nullptr);
    // Scope 8 holds just entry 3, which gives 103 from the adapter and then 3 from the routine.
    EXPECT_EQ(calls, (std::vector<int>{103, 3}));
    EXPECT_EQ(values(), (std::vector<uint32_t>{1, 2, 3, 4}));
    // Scope, routine and value together pick out entry 4; entry 2 has the same scope and stays
    // until the scope is dropped.
    rt_plist_drop_entries(list, 7, note_d, 4);
    EXPECT_EQ(values(), (std::vector<uint32_t>{1, 2, 3}));
    rt_plist_drop_scope(list, 7);
    EXPECT_EQ(values(), (std::vector<uint32_t>{1, 3}));
    EXPECT_TRUE(calls == (std::vector<int>{103, 3}));   // drops call nothing
}

TEST_F(RankedList, RemovalByAddressChecksMembershipAndNullListsAnswerAsStated)
{
    rt_plist_entry* a = rt_plist_add(&list, 0, 1, 0, note, 1);
    rt_plist* other = nullptr;
    // The same routine, rank and scope as a, but in another list: the removal has to go by
    // membership and not by what the entry contains.
    rt_plist_entry* foreign = rt_plist_add(&other, 0, 1, 0, note, 2);
    EXPECT_EQ(rt_plist_remove(list, foreign, nullptr, 0), nullptr);
    EXPECT_EQ(rt_plist_remove(list, a, note, 0), nullptr);     // both given
    EXPECT_EQ(rt_plist_remove(list, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(rt_plist_remove_entry(list, a), 1);
    // The entry is gone after the first removal, so the address may only be compared with those in
    // the list.
    EXPECT_EQ(rt_plist_remove_entry(list, a), 0);              // stale: not found, not read
    EXPECT_EQ(rt_plist_destroy(&other), 1);
    EXPECT_EQ(other, nullptr);
    rt_plist* never = nullptr;
    EXPECT_EQ(rt_plist_destroy(&never), 1);
    EXPECT_EQ(rt_plist_destroy(nullptr), 1);
    EXPECT_EQ(rt_plist_walk(nullptr, 0, 0, nullptr, 0, 0, 255, nullptr, nullptr), 1);
    EXPECT_EQ(rt_plist_find(nullptr, note, nullptr), nullptr);
}

TEST_F(RankedList, AListHeldByAnEndedThreadIsTakenOverWithItsPreviousLinksRebuilt)
{
    rt_plist_add(&list, 0, 1, 0, note, 1);
    rt_plist_add(&list, 0, 2, 0, note_b, 2);
    std::thread holder([this] {
        // Dies holding the list, in the middle of a change.
        list->owner = rt_thread_id_current();
        // Breaks just the backward link of the second entry. The forward links stay whole, and
        // from them the backward ones can be rebuilt.
        list->first->next->previous = nullptr;
    });
    holder.join();
    // The owner is still the ended thread, so the next add finds a list that nobody will ever
    // release.
    ASSERT_NE(list->owner, 0u);
    ASSERT_NE(list->owner, rt_thread_id_current());
    // The add has to notice that the holder is gone, take the list over and repair it before it
    // inserts the entry.
    ASSERT_NE(rt_plist_add(&list, 0, 3, 0, note_c, 3), nullptr);
    EXPECT_EQ(list->owner, 0u);
    EXPECT_EQ(values(), (std::vector<uint32_t>{1, 2, 3}));
}

namespace {
plat_jump_buffer out_of_walk;
// Leaves the walk without returning, so the steps after the call are skipped: the marked entry is
// not freed and the list is not released.
int jumps_out(void*, uint32_t)
{
    rt_plist_remove(walked, nullptr, jumps_out, 0);   // only marked: it is being called
    plat_jump_to(&out_of_walk, 1);
}
// Keeps the saved jump point in a frame of its own, which is still live when the routine jumps.
// After the jump the save answers 1, so the walk is not started again.
__attribute__((noinline)) void walk_and_jump(rt_plist* list)
{
    if (plat_jump_save(&out_of_walk) == 0)
        rt_plist_walk(list, 0, 0, nullptr, 0, 0, 255, nullptr, nullptr);
}
} // namespace

TEST_F(RankedList, RecoverAfterAWalkLeftByAJumpFreesTheMarkedEntryAndLetsGo)
{
    rt_plist_add(&list, 0, 1, 0, jumps_out, 1);
    rt_plist_add(&list, 0, 2, 0, note, 2);
    walked = list;
    walk_and_jump(list);
    // What the broken-off walk left behind: this thread still holds the list and an entry is still
    // marked as current.
    EXPECT_EQ(list->owner, rt_thread_id_current());
    EXPECT_NE(list->current, nullptr);
    // Makes up for the end of the walk by freeing the marked entry, clearing the current one and
    // letting the list go. Entry 2 was not reached and stays.
    rt_plist_recover(list);
    EXPECT_EQ(list->owner, 0u);
    EXPECT_EQ(list->current, nullptr);
    EXPECT_EQ(values(), (std::vector<uint32_t>{2}));
}
