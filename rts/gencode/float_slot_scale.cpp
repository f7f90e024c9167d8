// A 64-bit work slot as a scaled double in the floating form of an
// accumulator: the slot converted to the nearest double, then multiplied by
// 10^(n - 20) (or divided by 10^(20 - n)) with the power as a double.
// Powers beyond 10^22 are not exact; they come from a table of nearest
// doubles rather than from the math library, so every platform agrees.
#include <math.h>
#include <stdint.h>
#include <string.h>
#include "gencode/float_form.h"
#include "gencode_routines.h"

namespace {

#include "gencode/float_powers_of_ten.inc"

double power_of_ten(int64_t k)
{
    if (k > float_power_of_ten_max)
        return INFINITY;   // as the double-precision power would be
    double p;
    memcpy(&p, &float_power_of_ten_bits[k], sizeof p);
    return p;
}

uint64_t slot_value(const work_slot& s) { return (uint64_t(s.high) << 32) | s.low; }

// n is the alignment: 20 minus the item's decimal places.
uint32_t load_scaled(dec_acc* acc, double v, uint32_t alignment)
{
    const int64_t k = int64_t(int32_t(alignment)) - 20;
    if (v != 0)   // a zero stays zero even past the largest power
        v = k < 0 ? v / power_of_ten(-k) : v * power_of_ten(k);
    return float_form_set(acc, v, float_precision_converted);
}

double unsigned_slot(const work_slot& s) { return double(slot_value(s)); }
double signed_slot(const work_slot& s) { return double(int64_t(slot_value(s))); }

} // namespace

uint32_t tmc_a102(uint32_t ecx, char* ebp)
{
    arith_work_area* w = work_area_of(ebp);
    return load_scaled(&w->acc1, unsigned_slot(w->slot_a), ecx);
}

uint32_t tmc_a104(uint32_t ecx, char* ebp)
{
    arith_work_area* w = work_area_of(ebp);
    return load_scaled(&w->acc2, unsigned_slot(w->slot_b), ecx);
}

uint32_t tmc_a106(uint32_t ecx, char* ebp)
{
    arith_work_area* w = work_area_of(ebp);
    return load_scaled(&w->acc1, signed_slot(w->slot_a), ecx);
}

uint32_t tmc_a108(uint32_t ecx, char* ebp)
{
    arith_work_area* w = work_area_of(ebp);
    return load_scaled(&w->acc2, signed_slot(w->slot_b), ecx);
}
