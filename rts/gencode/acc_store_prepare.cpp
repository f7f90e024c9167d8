// Preparing accumulator 2 for a receiving item: rounding for a ROUNDED item
// and undoing it, cutting to the item's size, and the size-error test.
#include "gencode/acc_bcd.h"
#include "gencode/acc_load_store.h"
#include "gencode/acc_primitives.h"
#include "gencode/item_formats.h"
#include "gencode_routines.h"

namespace {

// Accumulator 2 in decimal form: the fixed form normalized. Not for a floating form.
dec_acc* decimal_acc2(arith_work_area* w)
{
    dec_acc* a = &w->acc2;
    if (acc_is_fixed(a))
        acc_normalize(a);
    return a;
}

} // namespace

// Rounds accumulator 2 at the item's last place, keeping the unrounded value
// in the scratch accumulator.
uint32_t tmc_3902(uint32_t alignment, char* ebp)
{
    arith_work_area* w = work_area_of(ebp);
    if (acc_is_floating(&w->acc2)) {
        w->acc2.kind |= acc_kind_round;   // the store rounds
        return 0;
    }
    dec_acc* a = decimal_acc2(w);
    w->scratch = *a;
    const int r = acc_round(a, a, acc_kind_round, static_cast<int>(alignment), -1);
    a->kind &= static_cast<uint8_t>(~(acc_kind_round | acc_mode_round38));
    return static_cast<uint32_t>(r);
}
GENCODE_EXPORTS_tmc_3902

uint32_t tmc_3903(char* ebp)
{
    arith_work_area* w = work_area_of(ebp);
    if (acc_is_floating(&w->acc2)) {
        w->acc2.kind &= static_cast<uint8_t>(~acc_kind_round);
        return w->acc2.kind & acc_kind_code_mask;
    }
    w->acc2 = w->scratch;
    return w->acc2.kind & acc_kind_code_mask;
}
GENCODE_EXPORTS_tmc_3903

// Cuts accumulator 2 to an item whose last place is at alignment a and whose
// first place is at p = a + its digit count. Digits above the first place
// are dropped with status 0x80 when any was non-zero. Returns the exponent
// after the cut, 0 when nothing is left.
uint32_t tmc_3905(uint32_t p, uint32_t a, char* ebp)
{
    arith_work_area* w = work_area_of(ebp);
    if (acc_is_floating(&w->acc2))
        return w->acc2.kind & acc_kind_code_mask;   // a floating form is not cut
    dec_acc* acc = decimal_acc2(w);
    if (acc->exponent == 0)
        return 0;
    auto make_zero = [acc] {
        acc->exponent = 0;
        for (uint32_t& word : acc->digits)
            word = 0;
        return 0u;
    };
    const int e = acc->exponent;
    const int low = static_cast<int>(a) + (acc_exponent_fixed_point - 1) - e;
    if (low >= acc_digit_count_max)
        return make_zero();
    for (int j = acc_digit_count_max - low + 1; low > 0 && j <= acc_digit_count_max; ++j)
        acc_set_digit(acc, j, 0);
    const int high = e - static_cast<int>(p) - (acc_exponent_bias - 20);
    if (high <= 0)
        return acc->exponent;
    if (high >= acc_digit_count_max) {
        // Every digit lies above the item: a non-zero value was dropped whole.
        acc->status |= acc_status_overflow;
        return make_zero();
    }
    bool dropped = false;
    for (int j = 1; j <= high; ++j) {
        dropped = dropped || acc_digit(acc, j) != 0;
        acc_set_digit(acc, j, 0);
    }
    if (dropped)
        acc->status |= acc_status_overflow;
    const int r = acc_left_justify(acc);
    if (r == 0)
        return make_zero();
    acc->exponent = static_cast<uint16_t>(e - r + 1);
    return acc->exponent;
}
GENCODE_EXPORTS_tmc_3905

// Size-error test of accumulator 2 for an item with c = 18 - its integer
// digit positions and last place at alignment b.
uint32_t tmc_4002(uint32_t c, uint32_t b, char* ebp)
{
    arith_work_area* w = work_area_of(ebp);
    bool size_error = w->acc2.status != 0;
    if (!size_error && acc_is_floating(&w->acc2)) {
        size_error = float_size_error(&w->acc2, static_cast<int>(c), static_cast<int>(b));
    } else if (!size_error) {
        dec_acc* a = decimal_acc2(w);
        const int x = static_cast<int>(c) + int{a->exponent} - 32785;
        if (x > 0)
            size_error = true;
        else if (x == 0 && a->exponent != 0 && (a->kind & (acc_kind_round | acc_mode_round38)) != 0)
            size_error = acc_round(a, &w->compare, 0, static_cast<int>(b), -1) == 1;
    }
    if (!size_error)
        return 0;
    *gen_frame_of(ebp)->size_error_flag |= 0x01;
    return 1;
}
GENCODE_EXPORTS_tmc_4002
