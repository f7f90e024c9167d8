/*
 * Sorts an array of pointers by lending the shared comb sort a comparison and an exchange of array
 * slots.
 */
#include "kernel/comb_sort.h"

void comb_sort(void** items, int32_t count, int (*compare)(const void* a, const void* b))
{
    comb_sort_places(
        count, [&](int32_t i, int32_t j) { return compare(items[i], items[j]) < 0; },
        [&](int32_t i, int32_t j) {
            void* t = items[i];
            items[i] = items[j];
            items[j] = t;
        });
}
