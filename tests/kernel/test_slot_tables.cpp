// Growable arrays, slot bitmaps and slot tables: growth in steps of 8,
// callbacks on the new elements only, lowest-free-first slots, growth of a
// full bitmap by half again, and failures that leave things as they were.
#include <gtest/gtest.h>
#include <string.h>
#include <vector>
#include "kernel/slot_tables.h"

namespace {

// What the callbacks saw, and whether init succeeds.
struct calls {
    std::vector<std::pair<uint32_t, uint32_t>> inits;   // (index, count)
    std::vector<uint32_t> terms;                         // counts
    bool init_fails = false;
};
// Shared by both callbacks, whose parameters carry nothing from the test, so it has to be global;
// the fixture empties it before each test.
calls seen;

// Writes 100 plus the element's own index, so a value tells which element it belongs to: index 3
// with count 5 writes 103 to 107. The pointer is to the first new element, not to the base of the
// array, hence w[i] and not w[index + i]. The call is recorded before the failure check, so
// refused calls show up in inits as well.
int record_init(void* first, uint32_t index, uint32_t count)
{
    seen.inits.push_back({index, count});
    if (seen.init_fails)
        return 0;
    auto* w = static_cast<uint32_t*>(first);
    for (uint32_t i = 0; i < count; i++)
        w[i] = 100 + index + i;
    return 1;
}
void record_term(void*, uint32_t index, uint32_t count)
{
    // The tidy is expected to cover the array from its first element, so the count alone needs
    // recording.
    EXPECT_EQ(index, 0u);
    seen.terms.push_back(count);
}
const rt_array_ops recording = {record_init, record_term};

class Arrays : public ::testing::Test {
  protected:
    void SetUp() override { seen = calls{}; }
    rt_array array{&recording, nullptr, 3, 4};
    uint32_t at(uint32_t i) { return *static_cast<uint32_t*>(rt_array_at(&array, i)); }
};

TEST_F(Arrays, InitPreparesEveryElementAndFreeTidiesThemOnce)
{
    ASSERT_EQ(rt_array_init(&array), 1);
    EXPECT_EQ(seen.inits, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 3}}));
    EXPECT_EQ(at(2), 102u);
    rt_array_free(&array);
    EXPECT_EQ(seen.terms, std::vector<uint32_t>{3});
    EXPECT_EQ(array.base, nullptr);
    EXPECT_EQ(array.count, 0u);
}

TEST_F(Arrays, AFailedInitLeavesAnEmptyArray)
{
    seen.init_fails = true;
    EXPECT_EQ(rt_array_init(&array), 0);
    EXPECT_EQ(array.base, nullptr);
    EXPECT_EQ(array.count, 0u);
}

TEST_F(Arrays, GrowthRoundsToEightAndInitialisesOnlyTheNewElements)
{
    ASSERT_EQ(rt_array_init(&array), 1);
    // The rows run on one array, each from the count the row before it left. Wanting 2 while
    // holding 3 still rounds up to 8; 4 and 8 then fit; 9 gives 16 and 17 gives 24.
    struct {
        uint32_t wanted, count;
    } cases[] = {{2, 8}, {4, 8}, {8, 8}, {9, 16}, {17, 24}};
    // Drops the {0, 3} left by rt_array_init, so the list compared below holds growth calls alone.
    seen.inits.clear();
    for (auto c : cases) {
        ASSERT_EQ(rt_array_grow(&array, c.wanted), 1) << c.wanted;
        EXPECT_EQ(array.count, c.count) << c.wanted;
    }
    // Five requests make three calls: 3 + 5 = 8, 8 + 8 = 16, 16 + 8 = 24.
    EXPECT_EQ(seen.inits, (std::vector<std::pair<uint32_t, uint32_t>>{{3, 5}, {8, 8}, {16, 8}}));
    for (uint32_t i = 0; i < 24; i++)
        EXPECT_EQ(at(i), 100 + i) << "element " << i << " kept or prepared once";
    rt_array_free(&array);
}

TEST_F(Arrays, AFailedGrowthKeepsTheOldContents)
{
    ASSERT_EQ(rt_array_init(&array), 1);
    // Kept to show that the block itself stays in place after the failure, not just equal
    // contents.
    void* base = array.base;
    seen.init_fails = true;
    EXPECT_EQ(rt_array_grow(&array, 20), 0);
    EXPECT_EQ(array.base, base);
    EXPECT_EQ(array.count, 3u);
    EXPECT_EQ(at(0), 100u);
    EXPECT_EQ(at(2), 102u);
    // Rounding 0xFFFFFFFF up to a multiple of 8 gives 0x100000000, which does not fit in 32 bits.
    EXPECT_EQ(rt_array_grow(&array, 0xFFFFFFFFu), 0) << "a count that cannot be rounded";
    EXPECT_EQ(array.count, 3u);
    rt_array_free(&array);
}

TEST_F(Arrays, AnArrayWithoutCallbacksGrowsFromNothingZeroed)
{
    // With no init callback to fill the new elements, their zeros have to come from the growth
    // itself.
    rt_array plain{nullptr, nullptr, 0, 4};
    ASSERT_EQ(rt_array_grow(&plain, 1), 1);
    EXPECT_EQ(plain.count, 8u);
    for (uint32_t i = 0; i < 8; i++)
        EXPECT_EQ(static_cast<uint32_t*>(plain.base)[i], 0u);
    rt_array_free(&plain);
}

TEST(Bitmaps, ThirtyOneBitsGrowToFortySevenForTheThirtySecondSlot)
{
    rt_bitmap map;
    ASSERT_EQ(rt_bitmap_init(&map, 0, 0, 0), 1);
    // Zero for the wanted bits gives 31. The later sizes follow from bits + 1: 32 grows by half to
    // 48 and then to 72, and one less gives 47 and 71.
    EXPECT_EQ(map.bits, 31u);
    for (int32_t i = 0; i < 31; i++)
        ASSERT_EQ(rt_bitmap_take(&map), i);
    // The take that finds the map full grows it and hands out the first new bit in the same call,
    // so the caller sees no gap between 30 and 31.
    EXPECT_EQ(rt_bitmap_take(&map), 31);
    EXPECT_EQ(map.bits, 47u);
    for (int32_t i = 32; i < 47; i++)
        ASSERT_EQ(rt_bitmap_take(&map), i);
    EXPECT_EQ(rt_bitmap_take(&map), 47);
    EXPECT_EQ(map.bits, 71u);
    rt_bitmap_free(&map);
}

TEST(Bitmaps, FixedAndBoundedMapsStopGrowing)
{
    // The last slot is one less than the final size. Four fixed bits end at 3, and the default 31
    // end at 30. With a bound of 40 the growth from 31 stops at 40 instead of 47, so the last slot
    // is 39.
    struct {
        uint32_t flags, maximum, bits;
        int32_t last;   // the last slot handed out
    } cases[] = {
        {rt_bitmap_fixed, 0, 4, 3},
        {rt_bitmap_fixed, 0, 0, 30},
        {rt_bitmap_bounded, 40, 0, 39},
        {rt_bitmap_bounded, 10, 0, 9},   // the bound also cuts the first size
    };
    for (auto c : cases) {
        rt_bitmap map;
        ASSERT_EQ(rt_bitmap_init(&map, c.flags, c.maximum, c.bits), 1);
        int32_t last = -1, got;
        // A full map that may not grow answers with a negative number, which ends the loop and
        // leaves the slot before it in last.
        while ((got = rt_bitmap_take(&map)) >= 0)
            last = got;
        EXPECT_EQ(last, c.last) << c.flags << "/" << c.maximum;
        rt_bitmap_free(&map);
    }
}

TEST(Bitmaps, SetAndClearAnswerWhetherTheBitChanged)
{
    rt_bitmap map;
    ASSERT_EQ(rt_bitmap_init(&map, 0, 0, 0), 1);
    EXPECT_EQ(rt_bitmap_set(&map, 5), 1);
    EXPECT_EQ(rt_bitmap_set(&map, 5), 0);
    EXPECT_EQ(rt_bitmap_set(&map, 31), 0) << "beyond the usable bits";
    EXPECT_EQ(rt_bitmap_clear(&map, 6), 0);
    // Bit 5 is set at this point, yet the search still starts from the lowest free bit.
    EXPECT_EQ(rt_bitmap_take(&map), 0);
    EXPECT_EQ(rt_bitmap_clear(&map, 5), 1);
    EXPECT_EQ(rt_bitmap_clear(&map, 5), 0);
    EXPECT_EQ(rt_bitmap_clear(&map, 1000), 0);
    rt_bitmap_free(&map);
}

// A slot table whose store records the value, or fails for value 99.
struct entry {
    uint32_t value, slot;
};
std::vector<uint32_t> released;
// Stores the slot number next to the value, so a test can check which slot the table passed in. A
// refused value returns before the entry is written.
int store_entry(void* e, uint32_t value, uint32_t slot)
{
    if (value == 99)
        return 0;
    *static_cast<entry*>(e) = {value, slot};
    return 1;
}
void release_entry(void*, uint32_t slot) { released.push_back(slot); }
const rt_slot_ops entry_ops = {store_entry, release_entry};

class Slots : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The list is global and outlives the fixture, so slots released by an earlier test would
        // otherwise be counted here.
        released.clear();
        ASSERT_EQ(rt_slot_table_init(&table, &entry_ops, sizeof(entry), 0, 0), 1);
    }
    void TearDown() override { rt_slot_table_free(&table); }
    rt_slot_table table;
};

TEST_F(Slots, TheLowestFreeSlotComesFirst)
{
    EXPECT_EQ(rt_slot_alloc(&table, 10), 0);
    EXPECT_EQ(rt_slot_alloc(&table, 11), 1);
    EXPECT_EQ(rt_slot_alloc(&table, 12), 2);
    // Opens a hole between 0 and 2. The next allocation has to fill it instead of going on to 3,
    // and its value 13 must replace the old 11.
    rt_slot_free(&table, 1);
    EXPECT_EQ(released, std::vector<uint32_t>{1});
    EXPECT_EQ(rt_slot_entry(&table, 1), nullptr);
    EXPECT_EQ(rt_slot_alloc(&table, 13), 1);
    auto* e = static_cast<entry*>(rt_slot_entry(&table, 1));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, 13u);
    EXPECT_EQ(e->slot, 1u);
    rt_slot_free(&table, 7);
    EXPECT_EQ(released.size(), 1u) << "a free slot is left alone";
}

TEST_F(Slots, AFailedStoreFreesTheSlotAgain)
{
    // Had the refused value kept its slot, the next allocation would answer 1 instead of 0. In the
    // same way the second set at slot 4 would find it taken and answer 0.
    EXPECT_EQ(rt_slot_alloc(&table, 99), -1);
    EXPECT_EQ(rt_slot_alloc(&table, 1), 0);
    EXPECT_EQ(rt_slot_set_at(&table, 4, 99), 0);
    EXPECT_EQ(rt_slot_set_at(&table, 4, 2), 1);
}

TEST_F(Slots, SetAtClaimsThatSlotOnce)
{
    EXPECT_EQ(rt_slot_set_at(&table, 20, 5), 1);
    EXPECT_EQ(rt_slot_set_at(&table, 20, 6), 0);
    // Still 5: the refused second set did not overwrite the entry.
    EXPECT_EQ(static_cast<entry*>(rt_slot_entry(&table, 20))->value, 5u);
    // Slot 20 needs 21 entries; how far beyond that the array grows is left open.
    EXPECT_GE(table.entries.count, 21u);
    EXPECT_EQ(rt_slot_alloc(&table, 7), 0);
    // The default map covers slots 0 to 30. Setting a given slot does not grow it, while
    // rt_slot_alloc does, as the next test shows with 40 slots.
    EXPECT_EQ(rt_slot_set_at(&table, 31, 5), 0) << "beyond the bitmap";
}

TEST_F(Slots, EntriesGrowWithTheSlotsAndKeepTheirValues)
{
    for (uint32_t i = 0; i < 40; i++)
        ASSERT_EQ(rt_slot_alloc(&table, 1000 + i), int32_t(i));
    // Read back after the last allocation, so a value lost in any growth on the way would show.
    for (uint32_t i = 0; i < 40; i++)
        EXPECT_EQ(static_cast<entry*>(rt_slot_entry(&table, i))->value, 1000 + i);
}

} // namespace
