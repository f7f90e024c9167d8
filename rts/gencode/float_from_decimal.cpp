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
#include "gencode/float_form.h"
#include "gencode_routines.h"

namespace {

#include "gencode/float_powers_of_ten.inc"

constexpr int exact_power_max = 22;      // 10^22 is the largest exact power of ten
constexpr int quick_digits_max = 15;     // 10^15 < 2^53
constexpr int limbs = 48;   // 1536 bits: 10^370 x 2^60 fits
// Decimal exponents (of digit 1) beyond which no double is reached.
constexpr int power_above_doubles = 310;    // 10^309 > the largest double
constexpr int power_below_doubles = -326;   // 10^-326 < half the smallest denormal

struct big {
    uint32_t w[limbs];   // least significant first
};

void big_set(big& b, uint64_t v)
{
    memset(b.w, 0, sizeof b.w);
    b.w[0] = uint32_t(v);
    b.w[1] = uint32_t(v >> 32);
}

void big_mul_add(big& b, uint32_t m, uint32_t add)
{
    uint64_t carry = add;
    for (uint32_t& x : b.w) {
        uint64_t t = uint64_t(x) * m + carry;
        x = uint32_t(t);
        carry = t >> 32;
    }
}

int big_bits(const big& b)
{
    for (int i = limbs - 1; i >= 0; --i)
        if (b.w[i])
            return 32 * i + 32 - __builtin_clz(b.w[i]);
    return 0;
}

bool big_bit(const big& b, int n) { return n >= 0 && ((b.w[n / 32] >> (n % 32)) & 1); }

bool big_any_below(const big& b, int n)   // a set bit below bit n
{
    for (int i = 0; i < n; ++i)
        if (big_bit(b, i))
            return true;
    return false;
}

void big_shift_left(big& b, int n)
{
    big out{};
    for (int i = limbs - 1; i >= 0; --i) {
        int from = i - n / 32;
        if (from < 0)
            continue;
        uint64_t v = uint64_t(b.w[from]) << (n % 32);
        if (n % 32 && from > 0)
            v |= b.w[from - 1] >> (32 - n % 32);
        out.w[i] = uint32_t(v);
    }
    b = out;
}

void big_shift_right1(big& b)
{
    for (int i = 0; i < limbs; ++i)
        b.w[i] = (b.w[i] >> 1) | (i + 1 < limbs ? b.w[i + 1] << 31 : 0);
}

int big_compare(const big& a, const big& b)
{
    for (int i = limbs - 1; i >= 0; --i)
        if (a.w[i] != b.w[i])
            return a.w[i] < b.w[i] ? -1 : 1;
    return 0;
}

void big_subtract(big& a, const big& b)
{
    uint64_t borrow = 0;
    for (int i = 0; i < limbs; ++i) {
        uint64_t t = uint64_t(a.w[i]) - b.w[i] - borrow;
        a.w[i] = uint32_t(t);
        borrow = (t >> 32) & 1;
    }
}

bool big_is_zero(const big& b)
{
    for (uint32_t x : b.w)
        if (x)
            return false;
    return true;
}

// num := num / den (at most 64 quotient bits), answering whether a remainder is left.
uint64_t big_divide(big& num, big den, bool* remainder)
{
    int shift = big_bits(num) - big_bits(den);
    uint64_t q = 0;
    if (shift >= 0) {
        big_shift_left(den, shift);
        for (int i = shift; i >= 0; --i) {
            q <<= 1;
            if (big_compare(num, den) >= 0) {
                big_subtract(num, den);
                q |= 1;
            }
            big_shift_right1(den);
        }
    }
    *remainder = !big_is_zero(num);
    return q;
}

enum conversion { converted, too_large, too_small };

// value = q_int x 2^p, plus a little more when sticky: to the nearest double.
conversion round_to_double(const big& q_int, int p, bool sticky, double* out)
{
    const int length = big_bits(q_int);
    int shift = length - 53;
    if (shift < -1074 - p)
        shift = -1074 - p;   // below the normal range: the unit is 2^-1074
    uint64_t mantissa = 0;
    if (shift <= 0) {
        for (int i = length - 1; i >= 0; --i)
            mantissa = (mantissa << 1) | uint64_t(big_bit(q_int, i));
        mantissa <<= -shift;
    } else {
        for (int i = length - 1; i >= shift; --i)
            mantissa = (mantissa << 1) | uint64_t(big_bit(q_int, i));
        const bool round = big_bit(q_int, shift - 1);
        sticky = sticky || big_any_below(q_int, shift - 1);
        if (round && (sticky || (mantissa & 1)))
            ++mantissa;
    }
    if (mantissa == 0)
        return too_small;
    const double v = ldexp(double(mantissa), shift + p);   // exact: at most 53 bits, in range or infinite
    if (isinf(v))
        return too_large;
    *out = v;
    return converted;
}

unsigned digit(const dec_acc* a, int index)   // index 0 = digit 1
{
    return (a->digits[acc_digit_words - 1 - index / 8] >> (28 - 4 * (index % 8))) & 0xF;
}

conversion decimal_to_double(const dec_acc* a, double* out)
{
    const int power = int(a->exponent) - int(acc_exponent_bias);   // value = 0.d1d2... x 10^power
    if (power > power_above_doubles)
        return too_large;
    if (power < power_below_doubles)
        return too_small;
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
            return converted;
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
        return round_to_double(n, 0, false, out);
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
    bool remainder = false;
    big quotient;
    big_set(quotient, big_divide(n, den, &remainder));
    return round_to_double(quotient, -s, remainder, out);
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
        case converted:
            if (a->kind & acc_kind_negative)
                v = -v;
            break;
        case too_large:
            v = 0.0;
            status |= acc_status_overflow;
            break;
        case too_small:
            v = 0.0;
            status |= acc_status_underflow;
            break;
        }
    }
    return float_form_set(a, v, float_precision_converted, status) & 0xFFFF;
}

uint32_t tmc_a201(char* ebp) { return acc_to_float_form(&work_area_of(ebp)->acc1); }

uint32_t tmc_a202(char* ebp) { return acc_to_float_form(&work_area_of(ebp)->acc2); }
