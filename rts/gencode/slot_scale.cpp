// Decimal scaling of the 64-bit work slots: multiplying, dividing and taking
// remainders by 10^n, with or without rounding. Signed forms work on the
// magnitude so that no value, -2^63 included, overflows.
#include "gencode/slot_routines.h"
#include "kernel/run_time_errors.h"

namespace {

constexpr uint64_t power(unsigned n) { return n == 0 ? 1 : 10 * power(n - 1); }

// The tables end at 19: a larger scale is a fault of the caller, raised as
// an internal failure rather than read from past the tables.
uint64_t checked_power(unsigned n)
{
    if (n > 19)
        kQt_execerr(rts_error_internal_fault);
    return slot_power_of_ten[n];
}

bool is_negative(uint64_t v) { return (v >> 63) != 0; }
uint64_t magnitude(uint64_t v) { return is_negative(v) ? 0 - v : v; }
uint64_t with_sign(uint64_t m, bool negative) { return negative ? 0 - m : m; }

using scale_op = uint64_t (*)(uint64_t, unsigned);

template <scale_op Op>
void scale_slot(work_slot& s, uint32_t n)
{
    slot_put(s, Op(slot_get(s), n));
}

} // namespace

const uint64_t slot_power_of_ten[20] = {
    power(0),  power(1),  power(2),  power(3),  power(4),  power(5),  power(6),
    power(7),  power(8),  power(9),  power(10), power(11), power(12), power(13),
    power(14), power(15), power(16), power(17), power(18), power(19)};

const uint64_t slot_half_unit[20] = {
    0,             power(1) / 2,  power(2) / 2,  power(3) / 2,  power(4) / 2,
    power(5) / 2,  power(6) / 2,  power(7) / 2,  power(8) / 2,  power(9) / 2,
    power(10) / 2, power(11) / 2, power(12) / 2, power(13) / 2, power(14) / 2,
    power(15) / 2, power(16) / 2, power(17) / 2, power(18) / 2, power(19) / 2};

uint64_t slot_scale_up(uint64_t v, unsigned n) { return v * checked_power(n); }
uint64_t slot_mod_unsigned(uint64_t v, unsigned n) { return v % checked_power(n); }
uint64_t slot_div_unsigned(uint64_t v, unsigned n) { return v / checked_power(n); }

// The remainder takes the dividend's sign.
uint64_t slot_rem_signed(uint64_t v, unsigned n)
{
    return with_sign(magnitude(v) % checked_power(n), is_negative(v));
}

uint64_t slot_div_signed(uint64_t v, unsigned n)
{
    return with_sign(magnitude(v) / checked_power(n), is_negative(v));
}

// Half up; the addition wraps modulo 2^64.
uint64_t slot_div_round_unsigned(uint64_t v, unsigned n)
{
    const uint64_t p = checked_power(n);
    return (v + slot_half_unit[n]) / p;
}

// The half unit goes away from zero (subtracted from a negative value), then
// the division truncates toward zero: halves round away from zero.
uint64_t slot_div_round_signed(uint64_t v, unsigned n)
{
    checked_power(n);
    const uint64_t h = slot_half_unit[n];
    return slot_div_signed(is_negative(v) ? v - h : v + h, n);
}

void tmc_6201(uint32_t n, char* fp) { scale_slot<slot_scale_up>(work_area_of(fp)->slot_a, n); }
void tmc_6202(uint32_t n, char* fp) { scale_slot<slot_scale_up>(work_area_of(fp)->slot_b, n); }
void tmc_6203(uint32_t n, char* fp) { scale_slot<slot_scale_up>(work_area_of(fp)->slot_c, n); }
void tmc_6304(uint32_t n, char* fp) { scale_slot<slot_mod_unsigned>(work_area_of(fp)->slot_b, n); }
void tmc_6305(uint32_t n, char* fp) { scale_slot<slot_mod_unsigned>(work_area_of(fp)->slot_c, n); }
void tmc_6306(uint32_t n, char* fp) { scale_slot<slot_rem_signed>(work_area_of(fp)->slot_b, n); }
void tmc_6307(uint32_t n, char* fp) { scale_slot<slot_rem_signed>(work_area_of(fp)->slot_c, n); }
void tmc_6308(uint32_t n, char* fp) { scale_slot<slot_div_unsigned>(work_area_of(fp)->slot_b, n); }
void tmc_6309(uint32_t n, char* fp) { scale_slot<slot_div_unsigned>(work_area_of(fp)->slot_c, n); }
void tmc_6310(uint32_t n, char* fp) { scale_slot<slot_div_signed>(work_area_of(fp)->slot_b, n); }
void tmc_6311(uint32_t n, char* fp) { scale_slot<slot_div_signed>(work_area_of(fp)->slot_c, n); }
void tmc_6312(uint32_t n, char* fp) { scale_slot<slot_div_round_unsigned>(work_area_of(fp)->slot_b, n); }
void tmc_6313(uint32_t n, char* fp) { scale_slot<slot_div_round_unsigned>(work_area_of(fp)->slot_c, n); }
void tmc_6314(uint32_t n, char* fp) { scale_slot<slot_div_round_signed>(work_area_of(fp)->slot_b, n); }
void tmc_6315(uint32_t n, char* fp) { scale_slot<slot_div_round_signed>(work_area_of(fp)->slot_c, n); }
