// The comb sort of the run-time: arrays of record pointers, and any
// sequence that can compare and exchange two of its places (a chain sorted
// in place by exchanging nodes).
//
// The first gap is ((n - 1) * 10 + 3) / 13 and each pass divides it so
// again; a pass exchanges two places when the later one sorts before the
// earlier one; passes at gap 1 repeat until one exchanges nothing. Equal
// elements may change their order only through exchanges with others.
#pragma once
#include <stdint.h>

// `before(i, j)`: the element at i sorts before the one at j. `exchange(i, j)`
// swaps them.
template <typename Before, typename Exchange>
void comb_sort_places(int32_t count, Before before, Exchange exchange)
{
    int32_t gap = count - 1;
    for (;;) {
        gap = int32_t((int64_t(gap) * 10 + 3) / 13);
        bool swapped = false;
        // Gap 0 only arises for a single element, which is compared with
        // itself and never moved.
        if (gap != count) {
            for (int32_t i = 0; i + gap < count; ++i) {
                if (before(i + gap, i) && gap != 0) {
                    exchange(i, i + gap);
                    swapped = true;
                }
            }
        }
        if (gap <= 1 && !swapped)
            return;
    }
}

// Sorts the pointers in place, ascending: compare answers a negative number
// when its first argument sorts before its second.
void comb_sort(void** items, int32_t count, int (*compare)(const void* a, const void* b));
