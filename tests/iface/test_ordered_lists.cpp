// Ordered lists (guarded and plain).
#include <gtest/gtest.h>
#include <atomic>
#include <vector>
#include "iface/ordered_lists.h"
#include "kernel/monitors.h"
#include "kernel/rwlock.h"
#include "tests/support/side_thread.h"

namespace {

// Runs the same insertions and removals on a guarded prio_list and on a plain chain that is just a
// head pointer, and expects the same order from both. Records embed their node, and the lists link
// these nodes without copying the records, so a record must outlive its list. The guarded list
// makes its lock on first use, and the tests destroy that lock themselves at the end.
struct record {
    prio_node node;   // first: the list links the record through it
    int id;
};

// The cast from node to record holds because the node is the first member. The walk takes no lock,
// so no other thread may be changing the list; a null head gives an empty vector.
std::vector<int> ids(prio_node* first)
{
    std::vector<int> out;
    for (prio_node* n = first; n; n = n->next)
        out.push_back(reinterpret_cast<record*>(n)->id);
    return out;
}

void destroy_lock(prio_list* list) { rt_monitor_destroy(&list->lock, rt_monitor_allow_existing); }

} // namespace

// Lower priorities come first, and the two records of priority 5 stay in insertion order: 1
// (priority 1), 3 (3), 0 (5), 2 (5).
TEST(OrderedLists, EqualPrioritiesKeepTheirOrderOfInsertion)
{
    const int priorities[] = {5, 1, 5, 3};   // ids 0..3
    const std::vector<int> expected = {1, 3, 0, 2};

    record guarded[4], plain[4];
    prio_list list{};
    prio_node* chain = nullptr;
    for (int i = 0; i < 4; ++i) {
        guarded[i].id = plain[i].id = i;
        prio_list_insert(&list, &guarded[i].node, priorities[i]);
        // The plain insert takes no priority argument and reads it from the node, so it has to be
        // set beforehand; the guarded insert stores it itself.
        plain[i].node.priority = priorities[i];
        chain_insert_ordered(&chain, &plain[i].node);
    }
    EXPECT_EQ(ids(list.head), expected);
    EXPECT_EQ(ids(chain), expected);
    EXPECT_EQ(guarded[3].node.priority, 3);
    destroy_lock(&list);
}

TEST(OrderedLists, RemovingUnlinksOnlyANodeThatIsThere)
{
    struct { int remove; std::vector<int> left; } cases[] = {
        {0, {1, 2}}, {1, {0, 2}}, {2, {0, 1}}, {-1, {0, 1, 2}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.remove);
        // The stranger is in neither list; the row with -1 tries to remove it and expects both
        // lists unchanged.
        record r[3], stranger{};
        stranger.id = 99;
        prio_list list{};
        prio_node* chain = nullptr;
        record p[3];
        for (int i = 0; i < 3; ++i) {
            r[i].id = p[i].id = i;
            prio_list_insert(&list, &r[i].node, i);
            p[i].node.priority = i;
            chain_insert_ordered(&chain, &p[i].node);
        }
        prio_node* doomed = c.remove < 0 ? &stranger.node : &r[c.remove].node;
        prio_node* doomed_plain = c.remove < 0 ? &stranger.node : &p[c.remove].node;
        // The removal is made inside an explicit hold, whereas the inserts above are called
        // without one.
        prio_list_lock(&list);
        prio_list_remove(&list, doomed);
        prio_list_unlock(&list);
        chain_remove(&chain, doomed_plain);
        EXPECT_EQ(ids(list.head), c.left);
        EXPECT_EQ(ids(chain), c.left);
        destroy_lock(&list);
    }
    prio_node* empty = nullptr;
    record lone{};
    chain_remove(&empty, &lone.node);
    EXPECT_EQ(empty, nullptr);
}

TEST(OrderedLists, TheLockIsMadeOnFirstGuardedUseThenKeptAndHeld)
{
    prio_list list{};
    prio_list_unlock(&list);   // no lock yet: nothing to end
    EXPECT_EQ(list.lock, nullptr);

    record a{}, b{};
    // Even with an empty list, and so a null result, the call returns with the lock made and held.
    EXPECT_EQ(prio_list_first_locked(&list), nullptr);
    rwlock* made = list.lock;
    ASSERT_NE(made, nullptr);
    // The count is -1 during the exclusive hold and 0 once it is released.
    EXPECT_EQ(made->state.holders, -1);

    // While the hold lasts another thread's insert waits.
    side_thread inserter([&] { prio_list_insert(&list, &b.node, 2); });
    // Must time out: the hold taken by the first_locked call is still in force.
    EXPECT_FALSE(inserter.finished_within(50));
    prio_list_insert(&list, &a.node, 1);   // the holder nests
    // Ends that hold, as the nested insert has already ended its own; from here the other thread
    // can go on.
    prio_list_unlock(&list);
    EXPECT_TRUE(inserter.finished_within(2000));

    prio_list_lock(&list);
    EXPECT_EQ(list.lock, made);
    prio_list_unlock(&list);
    EXPECT_EQ(made->state.holders, 0);
    EXPECT_EQ(list.head, &a.node);
    EXPECT_EQ(a.node.next, &b.node);
    destroy_lock(&list);
}
