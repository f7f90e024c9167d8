// Multiplication of the decimal accumulators: the leading digits of the
// exact product, truncated.
#include "gencode/acc_add_compare.h"
#include "gencode/acc_bcd.h"
#include "gencode/acc_load_store.h"
#include "gencode/acc_multiply_divide.h"
#include "gencode/decimal_multiply.h"
#include "gencode/acc_primitives.h"
#include "gencode/item_formats.h"
#include "gencode_routines.h"

namespace {

enum : int { limbs = 10 };

// The product of fractions of o and i significant digits in base-10000
// limbs: the limb products summed into columns (at most ten products below
// 10^8 a column, so each fits in 32 bits), then one carry pass from the
// lowest column up; only the columns of the leading 40 digits are kept, the
// others pass on their carries. Sets the exponent of the product fraction
// (t, or t - 1 after the shift that normalizes it); false, with nothing
// written, for non-digit nibbles.
inline __attribute__((always_inline)) bool multiply_digits(const dec_acc* a, int o, const dec_acc* b, int i,
                                                          dec_acc* out, int t, int* e)
{
    uint16_t xl[limbs], yl[limbs];
    if (!acc_bcd::fraction_limbs(a->digits, xl) || !acc_bcd::fraction_limbs(b->digits, yl))
        return false;
    // Limb j from the top is x[-j].
    const uint16_t* x = xl + limbs - 1;
    const uint16_t* y = yl + limbs - 1;
    const int lx = (o + 3) / 4, ly = (i + 3) / 4;
    // Column k holds the products of limbs j and k - j.
    const int columns = lx + ly - 1;
    uint32_t column[2 * limbs - 1];
    for (int k = 0; k < ly; ++k)
        column[k] = uint32_t{x[0]} * y[-k];
    for (int j = 1; j < lx; ++j) {
        const uint32_t xj = x[-j];
        uint32_t* c = column + j;
        c[ly - 1] = 0;
        for (int k = 0; k < ly; ++k)
            c[k] += xj * y[-k];
    }
    // Result limb k + 1 from the top is column k after the carries; limb 0
    // the carry out of column 0.
    const int kept = columns < limbs - 1 ? columns : limbs - 1;
    uint32_t carry = 0;
    for (int k = columns - 1; k >= kept; --k)
        carry = (column[k] + carry) / 10000;
    uint16_t result[limbs] = {};
    uint16_t* r = result + limbs - 1;
    for (int k = kept - 1; k >= 0; --k) {
        const uint32_t sum = column[k] + carry;
        carry = sum / 10000;
        r[-(k + 1)] = static_cast<uint16_t>(sum - carry * 10000);
    }
    r[0] = static_cast<uint16_t>(carry);
    acc_bcd::fraction w;
    acc_bcd::limbs_fraction(result, w);
    *e = t;
    if (acc_bcd::left_justify(w) != 0)
        *e = t - 1;
    acc_bcd::store(out, w);
    return true;
}

// Fractions of at most eight digits each, all in the top word: the exact
// product of their two limbs each, at most 16 digits, goes to the top two
// words. Sets the exponent as multiply_digits does; false, with nothing
// written, when a nibble is above 9 or the product needs more than a
// one-digit shift to normalize it.
inline __attribute__((always_inline)) bool multiply_top_words(const dec_acc* a, const dec_acc* b, dec_acc* out,
                                                             int t, int* e)
{
    const uint32_t x = a->digits[acc_digit_words - 1], y = b->digits[acc_digit_words - 1];
    if (acc_bcd::has_non_digit(x) || acc_bcd::has_non_digit(y))
        return false;
    const uint32_t xs = acc_bcd::halves_in_binary(x), ys = acc_bcd::halves_in_binary(y);
    const uint32_t x0 = xs >> 16, x1 = xs & 0xFFFF, y0 = ys >> 16, y1 = ys & 0xFFFF;
    // Columns from the lowest: each below 2 x 10^8 with its carry.
    const uint32_t c2 = x1 * y1;
    const uint32_t c1 = x0 * y1 + x1 * y0 + c2 / 10000;
    const uint32_t c0 = x0 * y0 + c1 / 10000;
    const uint32_t high = (c0 / 10000) << 16 | c0 % 10000;
    const uint32_t low = (c1 % 10000) << 16 | c2 % 10000;
    const __m128i v = acc_bcd::lanes_in_digits(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(low)),
                                                                  _mm_cvtsi32_si128(static_cast<int>(high))));
    uint32_t top = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_epi64(v, 32)));
    uint32_t next = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
    *e = t;
    if (top >> 28 == 0) {
        if (top >> 24 == 0)
            return false;
        top = top << 4 | next >> 28;
        next <<= 4;
        *e = t - 1;
    }
    uint32_t* w = out->digits;
    w[0] = w[1] = w[2] = 0;
    w[3] = next;
    w[4] = top;
    return true;
}

// Product of the two fractions in base-10000 limbs: the top ten of the
// twenty columns, with the carries of the lower ones. Returns what the
// shift that normalizes the product adds to its exponent (0 or -1).
__attribute__((noinline)) int multiply_long(const dec_acc* a, const dec_acc* b, dec_acc* out)
{
    uint16_t x[limbs], y[limbs];
    acc_to_base10000(a, x, acc_digit_count_max);
    acc_to_base10000(b, y, acc_digit_count_max);
    // Columns 0 .. 19, least significant first. A column sums at most ten
    // products below 10^8, so it and its carry fit in 32 bits. The limbs of
    // digits past the last non-zero one are zero and add nothing.
    uint32_t column[2 * limbs] = {};
    int y_low = 0;
    while (y_low < limbs && y[y_low] == 0)
        ++y_low;
    for (int i = 0; i < limbs; ++i) {
        if (x[i] == 0)
            continue;
        for (int j = y_low; j < limbs; ++j)
            column[i + j] += uint32_t{x[i]} * y[j];
    }
    uint16_t top[limbs];
    uint32_t carry = 0;
    for (int col = 0; col < 2 * limbs; ++col) {
        const uint32_t sum = carry + column[col];
        carry = sum / 10000;
        if (col >= limbs)
            top[col - limbs] = static_cast<uint16_t>(sum % 10000);
    }
    acc_from_base10000(out, top, limbs);
    if (acc_digit(out, 1) == 0) {
        acc_left_justify(out);
        return -1;
    }
    return 0;
}

// The other operand times a multiplier 1, 5 or 25 (m = 0x10, 0x50, 0x25,
// its leading byte) and a power of ten: the same digits, or halved once or
// twice. Returns what the multiplier adds to the exponent.
__attribute__((noinline)) int multiply_by_halving(const dec_acc* other, unsigned m, dec_acc* out)
{
    if (m == 0x10) {
        for (int k = 0; k < acc_digit_words; ++k)
            out->digits[k] = other->digits[k];
        return -1;
    }
    dec_acc half = *other;
    int e = acc_halve_digits(&half, &half);
    if (m == 0x25)
        e += acc_halve_digits(&half, &half);
    for (int k = 0; k < acc_digit_words; ++k)
        out->digits[k] = half.digits[k];
    return e;
}

// The multiplicand times the one- or two-digit multiplier whose leading
// byte is m, v = m1 m2 (which stands for v x 10^-places): exact, since
// both fit in 40 digits together. Returns what the multiplier adds to the
// exponent.
__attribute__((noinline)) int multiply_short(const dec_acc* multiplicand, unsigned m, dec_acc* out)
{
    const unsigned d1 = m >> 4, d2 = m & 0x0F;
    const unsigned v = d2 == 0 ? d1 : 10 * d1 + d2;
    const int places = d2 == 0 ? 1 : 2;
    // p[0] tens, p[1] units, p[2 ..] the fraction digits of multiplicand x v.
    unsigned p[acc_digit_count_max + 2] = {};
    unsigned carry = 0;
    for (int j = acc_digit_count_max; j >= 1; --j) {
        const unsigned s = acc_digit(multiplicand, j) * v + carry;
        p[j + 1] = s % 10;
        carry = s / 10;
    }
    p[1] = carry % 10;
    p[0] = carry / 10;
    int z = 0;
    while (z < 2 && p[z] == 0)
        ++z;
    acc_bcd::fraction zero{};
    acc_bcd::store(out, zero);
    for (int j = 0; j < acc_digit_count_max && z + j < acc_digit_count_max + 2; ++j)
        acc_set_digit(out, j + 1, p[z + j]);
    return 2 - z - places;
}

// Accumulator 2's fraction := the product's fraction, of any lengths;
// returns its exponent, t or t - 1.
inline __attribute__((always_inline)) int multiply_fractions(dec_acc* acc1, dec_acc* acc2, int t)
{
    const int o = acc_digit_count(acc1, acc_digit_count_max);
    const int i = acc_digit_count(acc2, acc_digit_count_max);
    int e;
    if (o <= 8 && i <= 8 && multiply_top_words(acc1, acc2, acc2, t, &e))
        return e;
    // The short path: one operand of at most two digits, and together they
    // fit in 40. The shorter operand is the multiplier (on a tie, the
    // smaller leading word); a multiplier 0.m1 m2 is m1 m2 x 10^-2.
    const bool short_path = o + i <= acc_digit_count_max && (o <= 2 || i <= 2);
    const bool one_multiplies = o < i || (o == i && acc1->digits[4] <= acc2->digits[4]);
    const dec_acc* other = one_multiplies ? acc2 : acc1;
    const unsigned m = (one_multiplies ? acc1 : acc2)->digits[4] >> 24;
    if (short_path && (m == 0x10 || m == 0x50 || m == 0x25))
        e = t + multiply_by_halving(other, m, acc2);
    else if (!multiply_digits(acc1, o, acc2, i, acc2, t, &e))
        e = t + (short_path ? multiply_short(other, m, acc2) : multiply_long(acc1, acc2, acc2));
    return e;
}

// Both operands decimal with non-zero exponents, the mode decimal.
inline __attribute__((always_inline)) void multiply_decimal(dec_acc* acc1, dec_acc* acc2, uint32_t mode)
{
    const uint32_t kind = mode & ~uint32_t{acc_kind_negative} & 0xFF;
    const bool negative = acc_negative(acc1) != acc_negative(acc2);
    const int t = int{acc1->exponent} + int{acc2->exponent} - int{acc_exponent_bias};
    const int e = multiply_fractions(acc1, acc2, t);
    acc_set_checked_exponent(acc2, e, mode);
    acc_clear_precision(acc2, mode);
    acc2->kind = static_cast<uint8_t>(kind | (negative ? uint32_t{acc_kind_negative} : 0u));
}

// The other forms: a floating form or mode handed to the floating
// multiplication, a fixed form normalized first, a zero operand.
__attribute__((noinline)) void multiply_other_forms(arith_work_area* w, uint32_t mode)
{
    dec_acc* acc1 = &w->acc1;
    dec_acc* acc2 = &w->acc2;
    if ((mode & acc_mode_mask) == 0 || acc_is_floating(acc1) || acc_is_floating(acc2)) {
        acc_float_multiply(w);
        return;
    }
    if (acc_is_fixed(acc1))
        acc_normalize(acc1);
    if (acc_is_fixed(acc2))
        acc_normalize(acc2);
    if (acc2->exponent == 0)
        return;
    if (acc1->exponent == 0) {
        const uint8_t status = acc2->status;
        acc_clear(acc2, mode & ~uint32_t{acc_kind_negative} & 0xFF);
        acc2->status = status;
        return;
    }
    multiply_decimal(acc1, acc2, mode);
}

// The multiplication, built into its entry.
inline __attribute__((always_inline)) uint32_t multiply_frame(char* fp, uint32_t mode)
{
    arith_work_area* w = work_area_of(fp);
    dec_acc* acc1 = &w->acc1;
    dec_acc* acc2 = &w->acc2;
    const uint32_t answer = mode & acc_range_mask;
    if (acc_merge_status(acc1, acc2))
        return answer;
    // Both in normalized decimal form and not zero is the usual case.
    if ((mode & acc_mode_mask) == 0 || (acc1->kind & acc_mode_mask) == 0 || (acc2->kind & acc_mode_mask) == 0 ||
        acc1->exponent == 0 || acc2->exponent == 0)
        multiply_other_forms(w, mode);
    else
        multiply_decimal(acc1, acc2, mode);
    return answer;
}

} // namespace

uint32_t acc_multiply(char* fp, uint32_t mode)
{
    return multiply_frame(fp, mode);
}

// tmc_4202 itself, with its exported name, is the fast path in
// decimal_multiply_i386.S; it comes here for every other case.
uint32_t tmc_4202_general(char* ebp)
{
    return multiply_frame(ebp, acc_mode_dec39);
}
