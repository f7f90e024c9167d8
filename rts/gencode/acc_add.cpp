// Addition and subtraction of the decimal accumulators, exact to 40 digits
// and truncated toward zero.
#include <emmintrin.h>
#include "gencode/acc_add_compare.h"
#include "gencode/acc_bcd.h"
#include "gencode/acc_load_store.h"
#include "gencode/acc_primitives.h"
#include "gencode/item_formats.h"
#include "gencode_routines.h"

namespace {

// A zero result: the kind becomes the mode, the status stays.
__attribute__((noinline)) int zero_result(dec_acc* acc2, uint32_t mode)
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

// out := the fraction moved right by `shift` digits (0-40), zeros shifted
// in, or its nines' complement: each word starts `shift` nibbles into the
// same word of a padded copy, the first four words at once in the lanes.
template <bool complement>
inline void moved_words(const dec_acc* a, int shift, uint32_t* out)
{
    const acc_bcd::padded_bytes pad(a->digits);
    const uint8_t* p = pad.from(shift);
    const __m128i* low = reinterpret_cast<const __m128i*>(p);
    __m128i words = _mm_loadu_si128(low);
    uint32_t top = acc_bcd::word_at(p + 16);
    if (shift & 1) {
        // Each word a nibble on: its own bits down by 4, the next word's first nibble on top.
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
        words = _mm_or_si128(_mm_srli_epi32(words, 4), _mm_slli_epi32(next, 28));
        top = acc_bcd::word_at_odd(p + 16);
    }
    if (complement) {
        words = _mm_sub_epi32(_mm_set1_epi32(static_cast<int>(0x99999999u)), words);
        top = 0x99999999u - top;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), words);
    out[acc_digit_words - 1] = top;
}

// out := big + out, the carry into digit 40 `carry`; returns the carry out
// of digit 1. A word where both are zero (out the complement of zero when
// subtracting) with the carry of no borrow coming in gives zero and passes
// that carry on.
template <bool subtract>
inline uint32_t add_words(const uint32_t* big, uint32_t* out, uint32_t carry)
{
    const uint32_t zero = subtract ? 0x99999999u : 0u;
#pragma GCC unroll 5
    for (int i = 0; i < acc_digit_words; ++i) {
        if ((big[i] | (out[i] ^ zero)) == 0 && carry == (subtract ? 1u : 0u))
            out[i] = 0;
        else
            out[i] = acc_bcd::add_word(big[i], out[i], carry);
    }
    return carry;
}

// Both operands decimal with non-zero exponents, the mode decimal.
inline __attribute__((always_inline)) int add_decimal(dec_acc* acc1, dec_acc* acc2, uint32_t mode)
{
    const bool neg1 = acc_negative(acc1) != ((mode & acc_kind_negative) != 0);
    const bool subtract = neg1 != acc_negative(acc2);
    const int e1 = acc1->exponent, e2 = acc2->exponent;
    bool one_larger = e1 > e2;
    if (subtract && e1 == e2) {
        const int c = acc_compare_digits(acc1, acc2);
        if (c == 0)
            return zero_result(acc2, mode);
        one_larger = c < 0;
    }
    const uint32_t* big = one_larger ? acc1->digits : acc2->digits;
    const dec_acc* smaller = one_larger ? acc2 : acc1;
    const int shift = one_larger ? e1 - e2 : e2 - e1;
    const int moved = shift < acc_digit_count_max ? shift : acc_digit_count_max;
    acc_bcd::fraction out;
    if (!subtract) {
        // Same effective signs: the magnitudes added.
        moved_words<false>(smaller, moved, out);
        int e = one_larger ? e1 : e2;
        if (add_words<false>(big, out, 0) != 0) {
            acc_bcd::shift_right_one(out);
            out[acc_digit_words - 1] |= 0x10000000;
            e += 1;
        }
        acc_bcd::store(acc2, out);
        acc_set_checked_exponent(acc2, e, mode);
        return finish(acc2, mode);
    }
    // Effective signs differ: big + the nines' complement of the moved
    // smaller + 1. Digits pushed past digit 40 make the exact difference a
    // little smaller than that: one unit less, truncated toward zero.
    const bool borrow = shift > acc_digit_count_max || (shift > 0 && acc_bcd::any_last_digits(smaller->digits, shift));
    moved_words<true>(smaller, moved, out);
    add_words<true>(big, out, borrow ? 0 : 1);
    const int zeros = acc_bcd::left_justify(out);
    if (zeros < 0)
        return zero_result(acc2, mode);
    acc_bcd::store(acc2, out);
    if (one_larger)
        acc2->kind = static_cast<uint8_t>(neg1 ? acc2->kind | acc_kind_negative : acc2->kind & ~acc_kind_negative);
    acc_set_checked_exponent(acc2, (one_larger ? e1 : e2) - zeros, mode);
    return finish(acc2, mode);
}

// The other forms: a zero operand, a fixed form normalized first, a
// floating form or mode handed to the floating addition.
__attribute__((noinline)) int add_other_forms(dec_acc* acc1, dec_acc* acc2, uint32_t mode)
{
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
    if (acc1->exponent == 0)
        return finish(acc2, mode);
    if (acc2->exponent == 0) {
        const bool neg1 = acc_negative(acc1) != ((mode & acc_kind_negative) != 0);
        const uint8_t status = acc2->status;
        *acc2 = *acc1;
        acc2->status = status;
        acc2->kind = static_cast<uint8_t>(neg1 ? acc1->kind | acc_kind_negative : acc1->kind & ~acc_kind_negative);
        return finish(acc2, mode);
    }
    return add_decimal(acc1, acc2, mode);
}

inline __attribute__((always_inline)) int add_registers(dec_acc* acc1, dec_acc* acc2, uint32_t mode)
{
    if (acc_merge_status(acc1, acc2))
        return 0;
    // Both in normalized decimal form and not zero is the usual case.
    if ((acc1->kind & acc_mode_mask) == 0 || (acc2->kind & acc_mode_mask) == 0 || (mode & acc_mode_mask) == 0 ||
        acc1->exponent == 0 || acc2->exponent == 0)
        return add_other_forms(acc1, acc2, mode);
    return add_decimal(acc1, acc2, mode);
}

// The entries' addition, built into each.
inline __attribute__((always_inline)) int add_frame(char* fp, uint32_t mode)
{
    arith_work_area* w = work_area_of(fp);
    return add_registers(&w->acc1, &w->acc2, mode);
}

} // namespace

int acc_add_registers(dec_acc* acc1, dec_acc* acc2, uint32_t mode)
{
    return add_registers(acc1, acc2, mode);
}

int acc_add(char* fp, uint32_t mode)
{
    return add_frame(fp, mode);
}

uint32_t tmc_4102(char* ebp)
{
    return static_cast<uint32_t>(add_frame(ebp, acc_mode_dec39));
}
GENCODE_EXPORTS_tmc_4102

uint32_t tmc_4104(char* ebp)
{
    return static_cast<uint32_t>(add_frame(ebp, acc_mode_dec39 | acc_kind_negative));
}
GENCODE_EXPORTS_tmc_4104
