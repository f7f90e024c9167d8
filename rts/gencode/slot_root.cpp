// Integer square roots, from the double-precision root. Generated code calls
// these on a 4-byte-aligned stack, so they realign it for the SSE code.
#include <math.h>
#include "gencode/slot_routines.h"
#include "kernel/u128.h"

// Exact for every 32-bit value: the double holds it exactly, its root is
// correctly rounded, and no root of a non-square rounds up to an integer.
__attribute__((force_align_arg_pointer)) uint32_t tmc_8601(uint32_t value)
{
    return static_cast<uint32_t>(sqrt(static_cast<double>(value)));
}

// Above 2^53 the value rounds on its way to a double, so the estimate can be
// one off either way (2^64 - 1 gives 2^32); it is corrected until
// r^2 <= v < (r + 1)^2.
uint64_t slot_isqrt64(uint64_t v)
{
    uint64_t r = static_cast<uint64_t>(sqrt(static_cast<double>(v)));
    while (u128_cmp(u128_mul64(r, r), u128_from(v)) > 0)
        --r;
    while (u128_cmp(u128_mul64(r + 1, r + 1), u128_from(v)) <= 0)
        ++r;
    return r;
}

__attribute__((force_align_arg_pointer)) void tmc_8602(char* fp)
{
    work_slot& b = work_area_of(fp)->slot_b;
    slot_put(b, slot_isqrt64(slot_get(b)));
}
