// A decimal accumulator to the nearest double. The 40-digit value N x 10^q
// is worked exactly in a fixed-size big integer on the stack: for q >= 0
// the product itself, for q < 0 a quotient of 56 or 57 bits with a
// sticky remainder; then one rounding to nearest, ties to even, normal or
// denormal. Short values with small exponents take the quick way: an
// integer below 2^53 times or divided by an exact power of ten is one
// correctly rounded operation.
#include <math.h>
#include <string.h>
#include "gencode/acc_primitives.h"
#include "gencode/float_big_integer.h"
#include "gencode/float_form.h"
#include "gencode_routines.h"

namespace {

#include "gencode/float_powers_of_ten.inc"

constexpr int exact_power_max = 22;      // 10^22 is the largest exact power of ten
constexpr int quick_digits_max = 15;     // 10^15 < 2^53
// Decimal exponents (of digit 1) beyond which no double is reached.
constexpr int power_above_doubles = 310;    // 10^309 > the largest double
constexpr int power_below_doubles = -326;   // 10^-326 < half the smallest denormal

unsigned digit(const dec_acc* a, int index)   // index 0 = digit 1
{
    return (a->digits[acc_digit_words - 1 - index / 8] >> (28 - 4 * (index % 8))) & 0xF;
}

big_double_conversion decimal_to_double(const dec_acc* a, double* out)
{
    const int power = int(a->exponent) - int(acc_exponent_bias);   // value = 0.d1d2... x 10^power
    if (power > power_above_doubles)
        return big_too_large;
    if (power < power_below_doubles)
        return big_too_small;
    const int significant = acc_digit_count(a, acc_digit_count_max);
    if (significant <= quick_digits_max) {
        const int k = power - significant;   // value = digits 1 .. significant x 10^k
        if (k >= -exact_power_max && k <= exact_power_max) {
            uint64_t integer = 0;
            for (int i = 0; i < significant; ++i)
                integer = integer * 10 + digit(a, i);
            double p;
            memcpy(&p, &float_power_of_ten_bits[k < 0 ? -k : k], sizeof p);
            *out = k < 0 ? double(integer) / p : double(integer) * p;
            return big_converted;
        }
    }
    big n;
    big_set(n, 0);
    for (int i = 0; i < acc_digit_count_max; ++i)
        big_mul_add(n, 10, digit(a, i));
    const int q = power - acc_digit_count_max;
    if (q >= 0) {
        for (int i = 0; i < q; ++i)
            big_mul_add(n, 10, 0);
        return big_to_double(n, 0, false, out);
    }
    big den;
    big_set(den, 1);
    for (int i = 0; i < -q; ++i)
        big_mul_add(den, 10, 0);
    // Scale by 2^s, or the divisor by 2^-s, for a quotient of 56 or 57 bits.
    const int s = big_bits(den) - big_bits(n) + 56;
    if (s >= 0)
        big_shift_left(n, s);
    else
        big_shift_left(den, -s);
    big quotient;
    big_set(quotient, big_divide(n, den));
    return big_to_double(quotient, -s, !big_is_zero(n), out);
}

} // namespace

uint32_t acc_to_float_form(dec_acc* a)
{
    if (acc_is_floating(a))
        return uint32_t(a->kind) | uint32_t(a->status) << 8;
    if ((a->kind & acc_mode_mask) == 0)
        acc_normalize(a);   // the fixed form
    uint8_t status = a->status;
    double v = 0.0;
    if ((status & ~uint8_t(acc_status_float_nan | acc_status_float_other)) == 0 && a->exponent != 0) {
        switch (decimal_to_double(a, &v)) {
        case big_converted:
            if (a->kind & acc_kind_negative)
                v = -v;
            break;
        case big_too_large:
            v = 0.0;
            status |= acc_status_overflow;
            break;
        case big_too_small:
            v = 0.0;
            status |= acc_status_underflow;
            break;
        }
    }
    return float_form_set(a, v, float_precision_converted, status) & 0xFFFF;
}

uint32_t tmc_a201(char* ebp) { return acc_to_float_form(&work_area_of(ebp)->acc1); }

uint32_t tmc_a202(char* ebp) { return acc_to_float_form(&work_area_of(ebp)->acc2); }
