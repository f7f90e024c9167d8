// The kernel's comb sort: the documented cases, stability where nothing
// compares unequal, and agreement with std::sort.
#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <vector>
#include "kernel/comb_sort.h"

namespace {

// The sort hands over the array's elements themselves, here pointers to int, not the addresses of
// their slots. Comparing instead of subtracting avoids overflow for values far apart.
int ascending(const void* a, const void* b)
{
    int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// Sorts pointers into the by-value copy; the integers stay where they are and are read back in
// pointer order. values must not be resized while items points into it.
std::vector<int> sorted_with_comb_sort(std::vector<int> values)
{
    std::vector<void*> items;
    for (int& v : values)
        items.push_back(&v);
    comb_sort(items.data(), int32_t(items.size()), ascending);
    std::vector<int> out;
    for (void* p : items)
        out.push_back(*static_cast<int*>(p));
    return out;
}

} // namespace

TEST(CombSort, SortsTheDocumentedCases)
{
    EXPECT_EQ(sorted_with_comb_sort({3, 1, 2}), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(sorted_with_comb_sort({2, 1}), (std::vector<int>{1, 2}));
    EXPECT_EQ(sorted_with_comb_sort({}), std::vector<int>{});
}

TEST(CombSort, OneElementIsComparedWithItselfOnceAndStays)
{
    // Static because a lambda that captures nothing can still use it, and only such a lambda
    // converts to a plain comparison function. It is cleared since it outlives a single run of the
    // test.
    static std::vector<std::pair<const void*, const void*>> calls;
    calls.clear();
    auto recording = [](const void* a, const void* b) {
        calls.emplace_back(a, b);
        // Even a comparison that calls everything smaller moves nothing (and
        // a sort that kept comparing stops here rather than hang the test).
        return calls.size() < 100 ? -1 : 0;
    };
    int only = 7;
    void* items[1] = {&only};
    comb_sort(items, 1, recording);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, &only);
    EXPECT_EQ(calls[0].second, &only);
    EXPECT_EQ(items[0], &only);
}

TEST(CombSort, AgreesWithStdSortOnRandomTables)
{
    // The fixed seed gives the same tables on every run, so a failure can be repeated.
    std::mt19937 rng(20240613);
    for (int size : {3, 4, 13, 14, 100, 257, 1000}) {
        // Values below 5 force many duplicates in the larger tables, while values below 1000000
        // are mostly distinct.
        for (int range : {5, 1000000}) {
            SCOPED_TRACE(testing::Message() << size << " values below " << range);
            std::vector<int> values(size);
            for (int& v : values)
                v = int(rng() % unsigned(range));
            std::vector<int> expected = values;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(sorted_with_comb_sort(values), expected);
        }
    }
}

TEST(CombSort, ReversedTenComeOutAscendingAndAllEqualKeepTheirOrder)
{
    EXPECT_EQ(sorted_with_comb_sort({10, 9, 8, 7, 6, 5, 4, 3, 2, 1}),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // A comparison that answers 0 for every pair never exchanges anything.
    int cells[7] = {};
    // The cells all hold 0, so values could not reveal an exchange. The test compares the
    // pointers, whose identity shows whether an element moved.
    void* items[7];
    for (int i = 0; i < 7; ++i)
        items[i] = &cells[i];
    comb_sort(items, 7, [](const void*, const void*) { return 0; });
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(items[i], &cells[i]) << i;
}

// This form never sees the elements: it gets a "less than" and an exchange, both by index. The
// lambdas capture by reference, so each comparison sees the exchanges made before it. Forty values
// below 9 must contain duplicates.
TEST(CombSort, ThePlacesFormSortsWhatTheArrayFormSorts)
{
    std::mt19937 rng(7);
    for (int size : {0, 1, 2, 5, 11, 40}) {
        std::vector<int> values(size);
        for (int& v : values)
            v = int(rng() % 9);
        std::vector<int> by_places = values;
        comb_sort_places(
            size, [&](int32_t i, int32_t j) { return by_places[i] < by_places[j]; },
            [&](int32_t i, int32_t j) { std::swap(by_places[i], by_places[j]); });
        EXPECT_EQ(by_places, sorted_with_comb_sort(values)) << size;
    }
}
