// Addition and subtraction of the decimal accumulators, exact to 40 digits
// and truncated toward zero.
#include "gencode/acc_add_compare.h"
#include "gencode/acc_bcd.h"
#include "gencode/acc_load_store.h"
#include "gencode/acc_primitives.h"
#include "gencode/item_formats.h"
#include "gencode_routines.h"

namespace {

// A zero result: the kind becomes the mode, the status stays.
int zero_result(dec_acc* acc2, uint32_t mode)
{
    const uint8_t status = acc2->status;
    acc_clear(acc2, mode & ~uint32_t{acc_kind_negative} & 0xFF);
    acc2->status = status;
    return 0;
}

int finish(dec_acc* acc2, uint32_t mode)
{
    acc_clear_precision(acc2, mode);
    acc2->kind = static_cast<uint8_t>((mode & ~uint32_t{acc_kind_negative}) | acc2->kind);
    if (acc2->exponent == 0)
        return 0;
    return acc_negative(acc2) ? -1 : 1;
}

// The fraction of a moved right by n digits, zeros shifted in.
inline void aligned(const dec_acc* a, int n, acc_bcd::fraction out)
{
    acc_bcd::load(out, a);
    if (n == 1)
        acc_bcd::shift_right_one(out);
    else
        acc_bcd::shift_right(out, n);
}

} // namespace

int acc_add_registers(dec_acc* acc1, dec_acc* acc2, uint32_t mode)
{
    if (acc_merge_status(acc1, acc2))
        return 0;
    // Both in normalized decimal form is the usual case: mode bits set in both.
    if ((acc1->kind & acc2->kind & acc_mode_mask) == 0) {
        if ((mode & acc_mode_mask) == 0 || acc_is_floating(acc1) || acc_is_floating(acc2))
            return acc_float_add(acc1, acc2, mode);
        if (acc_is_fixed(acc1))
            acc_normalize(acc1);
        if (acc_is_fixed(acc2))
            acc_normalize(acc2);
    } else if ((mode & acc_mode_mask) == 0) {
        return acc_float_add(acc1, acc2, mode);
    }

    const bool negate1 = (mode & acc_kind_negative) != 0;
    const bool neg1 = acc_negative(acc1) != negate1;
    const bool neg2 = acc_negative(acc2);
    if (acc1->exponent == 0)
        return finish(acc2, mode);
    if (acc2->exponent == 0) {
        const uint8_t status = acc2->status;
        *acc2 = *acc1;
        acc2->status = status;
        acc2->kind = static_cast<uint8_t>(neg1 ? acc1->kind | acc_kind_negative : acc1->kind & ~acc_kind_negative);
        return finish(acc2, mode);
    }

    const int e1 = acc1->exponent, e2 = acc2->exponent;
    if (neg1 == neg2) {
        // Same effective signs: align the smaller exponent, add the magnitudes.
        const bool one_larger = e1 > e2;
        const uint32_t* big = one_larger ? acc1->digits : acc2->digits;
        acc_bcd::fraction small;
        aligned(one_larger ? acc2 : acc1, one_larger ? e1 - e2 : e2 - e1, small);
        acc_bcd::fraction sum;
        uint32_t carry = 0;
#pragma GCC unroll 5
        for (int i = 0; i < acc_digit_words; ++i)
            sum[i] = acc_bcd::add_word(big[i], small[i], carry);
        int result_e = one_larger ? e1 : e2;
        if (carry != 0) {
            acc_bcd::shift_right_one(sum);
            sum[acc_digit_words - 1] |= 0x10000000;
            result_e += 1;
        }
        acc_bcd::store(acc2, sum);
        acc_set_checked_exponent(acc2, result_e, mode);
        return finish(acc2, mode);
    }

    // Effective signs differ: the smaller magnitude from the larger.
    bool one_larger;
    if (e1 != e2) {
        one_larger = e1 > e2;
    } else {
        const int c = acc_compare_digits(acc1, acc2);
        if (c == 0)
            return zero_result(acc2, mode);
        one_larger = c < 0;
    }
    const uint32_t* big = one_larger ? acc1->digits : acc2->digits;
    const dec_acc* smaller = one_larger ? acc2 : acc1;
    const int shift = one_larger ? e1 - e2 : e2 - e1;
    // Digits pushed past digit 40 make the exact difference a little smaller
    // than big - shifted: one unit less, truncated toward zero.
    const bool borrow = shift > acc_digit_count_max || (shift > 0 && acc_bcd::any_last_digits(smaller->digits, shift));
    acc_bcd::fraction small;
    aligned(smaller, shift, small);
    // big + the nines' complement of small + 1 - borrow.
    acc_bcd::fraction diff;
    uint32_t carry = borrow ? 0 : 1;
#pragma GCC unroll 5
    for (int i = 0; i < acc_digit_words; ++i)
        diff[i] = acc_bcd::add_word(big[i], 0x99999999u - small[i], carry);
    const int e_big = one_larger ? e1 : e2;
    const int zeros = acc_bcd::left_justify(diff);
    if (zeros < 0)
        return zero_result(acc2, mode);
    acc_bcd::store(acc2, diff);
    if (one_larger)
        acc2->kind = static_cast<uint8_t>(neg1 ? acc2->kind | acc_kind_negative : acc2->kind & ~acc_kind_negative);
    acc_set_checked_exponent(acc2, e_big - zeros, mode);
    return finish(acc2, mode);
}

int acc_add(char* fp, uint32_t mode)
{
    arith_work_area* w = work_area_of(fp);
    return acc_add_registers(&w->acc1, &w->acc2, mode);
}

uint32_t tmc_4102(char* ebp)
{
    return static_cast<uint32_t>(acc_add(ebp, acc_mode_dec39));
}
GENCODE_EXPORTS_tmc_4102

uint32_t tmc_4104(char* ebp)
{
    return static_cast<uint32_t>(acc_add(ebp, acc_mode_dec39 | acc_kind_negative));
}
GENCODE_EXPORTS_tmc_4104
