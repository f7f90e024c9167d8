// Alias tables: coverage along the search path, the same-start update, the
// second node block, unsigned address order, and running out of memory.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include "gencode/alias_tables.h"
#include "memory/memory.h"
#include "os/heaps.h"

namespace {

struct range {
    uint32_t start, length;
};

// root [100,110), left [10,155), right [150,300): the left child's greatest
// end (155) reaches past the right child's start.
alias_table* three_node_tree()
{
    alias_table* t = kQ_create_alias_table();
    for (range r : {range{100, 10}, range{10, 145}, range{150, 150}})
        EXPECT_EQ(kQ_add_item_check(t, r.start, r.length), 0);
    return t;
}

} // namespace

TEST(AliasTables, ARangeInsideAnEarlierOneIsCovered)
{
    alias_table* t = kQ_create_alias_table();
    struct {
        range r;
        int32_t covered;
    } cases[] = {
        {{100, 10}, 0},
        {{102, 3}, 1},
        {{100, 10}, 1},   // the same range
        {{105, 10}, 0},   // runs past the end: entered
        {{105, 10}, 1},
        {{99, 2}, 0},     // starts before
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r.start << "+" << c.r.length);
        EXPECT_EQ(kQ_add_item_check(t, c.r.start, c.r.length), c.covered);
    }
    ASSERT_NE(t->root, nullptr);
    EXPECT_EQ(t->root->greatest_end, 115u);
    EXPECT_EQ(t->used, 3u);
    kQ_destroy_alias_table(t);
}

TEST(AliasTables, SameStartPassedByTheSearchReplacesTheEnd)
{
    alias_table* t = three_node_tree();
    alias_node* root = t->root;
    ASSERT_NE(root->left, nullptr);
    ASSERT_NE(root->right, nullptr);
    EXPECT_EQ(root->greatest_end, 300u);
    // The search goes left (155 > 150) and misses; the insertion walk meets
    // the right node of the same start and shortens it.
    EXPECT_EQ(kQ_add_item_nocheck(t, 150, 10), uintptr_t(root->right));
    EXPECT_EQ(root->right->end, 160u);
    EXPECT_EQ(root->right->greatest_end, 300u);   // a bound: never lowered
    EXPECT_EQ(t->used, 3u);
    // A shorter range at the same start found by the search is covered.
    EXPECT_EQ(kQ_add_item_check(t, 10, 100), 1);
    EXPECT_EQ(root->left->end, 155u);
    kQ_destroy_alias_table(t);
}

TEST(AliasTables, NocheckAnswersTheCoveringNodeOrTheNewCount)
{
    alias_table* t = three_node_tree();
    EXPECT_EQ(kQ_add_item_nocheck(t, 12, 8), uintptr_t(t->root->left));
    EXPECT_EQ(kQ_add_item_nocheck(t, 100, 5), uintptr_t(t->root));
    EXPECT_EQ(kQ_add_item_nocheck(t, 400, 10), 4u);
    EXPECT_EQ(kQ_add_item_nocheck(t, 500, 10), 5u);
    EXPECT_EQ(t->root->greatest_end, 510u);
    kQ_destroy_alias_table(t);
}

TEST(AliasTables, ACoveringNodeOffTheSearchPathIsNotFound)
{
    alias_table* t = three_node_tree();
    // [151,200) lies in the right node, but the left child's greatest end
    // (155) is above 151, so the search goes left and stops there.
    EXPECT_EQ(kQ_add_item_check(t, 151, 49), 0);
    EXPECT_EQ(t->used, 4u);
    EXPECT_EQ(t->root->right->right->start, 151u);
    // Off the left child's reach the search goes right and finds it.
    EXPECT_EQ(kQ_add_item_check(t, 160, 40), 1);
    kQ_destroy_alias_table(t);
}

TEST(AliasTables, AddressesAboveTheSignBitCompareUnsigned)
{
    alias_table* t = kQ_create_alias_table();
    EXPECT_EQ(kQ_add_item_check(t, 0x7FFFFFF0, 0x20), 0);   // ends at 0x80000010
    EXPECT_EQ(kQ_add_item_check(t, 0x7FFFFFF8, 0x10), 1);
    EXPECT_EQ(kQ_add_item_check(t, 0x90000000, 0x100), 0);
    EXPECT_EQ(kQ_add_item_check(t, 0x10, 0x10), 0);
    ASSERT_NE(t->root->right, nullptr);
    EXPECT_EQ(t->root->right->start, 0x90000000u);
    ASSERT_NE(t->root->left, nullptr);
    EXPECT_EQ(t->root->left->start, 0x10u);
    EXPECT_EQ(t->root->greatest_end, 0x90000100u);
    EXPECT_EQ(kQ_add_item_check(t, 0x90000080, 0x80), 1);
    EXPECT_EQ(kQ_add_item_check(t, 0x90000080, 0x81), 0);
    kQ_destroy_alias_table(t);
}

TEST(AliasTables, TheFortyFirstRangeTakesASecondBlockAndDestroyFreesBoth)
{
    uint32_t live = mem_live_blocks();
    alias_table* t = kQ_create_alias_table();
    EXPECT_EQ(mem_live_blocks(), live + 2);
    alias_block* first = t->block;
    for (uint32_t i = 1; i <= 40; ++i)
        EXPECT_EQ(kQ_add_item_nocheck(t, i * 16, 8), i);
    EXPECT_EQ(t->block, first);
    EXPECT_EQ(mem_live_blocks(), live + 2);
    EXPECT_EQ(kQ_add_item_nocheck(t, 41 * 16, 8), 1u);
    EXPECT_NE(t->block, first);
    EXPECT_EQ(t->block->previous, first);
    EXPECT_EQ(first->previous, nullptr);
    EXPECT_EQ(mem_live_blocks(), live + 3);
    EXPECT_EQ(kQ_add_item_check(t, 20 * 16 + 2, 4), 1);   // a node of the first block is still reached
    kQ_destroy_alias_table(t);
    EXPECT_EQ(mem_live_blocks(), live);
    kQ_destroy_alias_table(nullptr);
}

TEST(AliasTables, NoMemoryRaisesError105)
{
    auto no_memory = [] { os_heap_system.alloc = [](size_t) -> void* { return nullptr; }; };
    EXPECT_EXIT(
        {
            no_memory();
            kQ_create_alias_table();
            _exit(0);
        },
        testing::ExitedWithCode(32), "error code: 105,");
    EXPECT_EXIT(
        {
            alias_table* t = kQ_create_alias_table();
            for (uint32_t i = 1; i <= 40; ++i)
                kQ_add_item_check(t, i * 16, 8);
            no_memory();
            kQ_add_item_check(t, 41 * 16, 8);
            _exit(0);
        },
        testing::ExitedWithCode(32), "error code: 105,");
}

TEST(AliasTables, ExportedNamesReachTheRoutines)
{
    void* lib = dlopen(TARNRUN_LIBRARY, RTLD_NOW);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto create = reinterpret_cast<alias_table* (*)()>(dlsym(lib, "kQ_create_alias_table"));
    auto check = reinterpret_cast<int32_t (*)(alias_table*, uint32_t, uint32_t)>(dlsym(lib, "kQ_add_item_check"));
    auto nocheck = reinterpret_cast<uintptr_t (*)(alias_table*, uint32_t, uint32_t)>(dlsym(lib, "kQ_add_item_nocheck"));
    auto destroy = reinterpret_cast<void (*)(alias_table*)>(dlsym(lib, "kQ_destroy_alias_table"));
    ASSERT_TRUE(create && check && nocheck && destroy);
    alias_table* t = create();
    EXPECT_EQ(nocheck(t, 0x1000, 0x100), 1u);
    EXPECT_EQ(check(t, 0x1010, 0x10), 1);
    EXPECT_EQ(nocheck(t, 0x1010, 0x10), uintptr_t(t->root));
    destroy(t);
    dlclose(lib);
}
