// The working precision of the powers: 320-bit binary floating values with
// addition, multiplication and division by a small integer, the exact
// conversions from and to the decimal accumulator, the logarithm and the
// exponential.
#include <math.h>
#include <string.h>
#include "gencode/acc_add_compare.h"
#include "gencode/acc_primitives.h"
#include "gencode/extended_binary.h"
#include "gencode/extended_constants.h"
#include "gencode/float_form.h"
#include "gencode/item_formats.h"

namespace {

constexpr int log_steps = 64;
constexpr int exp_halvings = 16;
constexpr int power_bits = 16;
// Beyond these |z| no accumulator exponent is reached by e^z (10^32767 is e^75448).
constexpr double exp_argument_limit = 75500.0;

wide_value from_constant(const wide_constant& c)
{
    wide_value v{false, c.e, {}};
    memcpy(v.m, c.m, sizeof v.m);
    return v;
}

wide_value one()
{
    wide_value v{false, 1, {}};
    v.m[wide_words - 1] = 0x80000000u;
    return v;
}

// The n words w shifted right by s bits, zeros in.
void shift_words_right(uint32_t* w, int n, int s)
{
    const int q = s / 32, r = s % 32;
    for (int i = 0; i < n; ++i) {
        const int from = i + q;
        uint32_t v = from < n ? w[from] >> r : 0;
        if (r != 0 && from + 1 < n)
            v |= w[from + 1] << (32 - r);
        w[i] = v;
    }
}

void shift_words_left(uint32_t* w, int n, int s)
{
    const int q = s / 32, r = s % 32;
    for (int i = n - 1; i >= 0; --i) {
        const int from = i - q;
        uint32_t v = from >= 0 ? w[from] << r : 0;
        if (r != 0 && from - 1 >= 0)
            v |= w[from - 1] >> (32 - r);
        w[i] = v;
    }
}

// Leading zero bits of n words; 32 n when all are zero.
int leading_zeros(const uint32_t* w, int n)
{
    for (int i = n - 1; i >= 0; --i) {
        if (w[i] != 0)
            return (n - 1 - i) * 32 + __builtin_clz(w[i]);
    }
    return 32 * n;
}

void normalize(wide_value& v)
{
    const int z = leading_zeros(v.m, wide_words);
    if (z == wide_bits) {
        v.negative = false;
        v.e = 0;
        return;
    }
    shift_words_left(v.m, wide_words, z);
    v.e -= z;
}

int compare_magnitude(const wide_value& a, const wide_value& b)
{
    if (a.e != b.e)
        return a.e < b.e ? -1 : 1;
    for (int i = wide_words - 1; i >= 0; --i) {
        if (a.m[i] != b.m[i])
            return a.m[i] < b.m[i] ? -1 : 1;
    }
    return 0;
}

// (r x 2^32 + word) / d for d below 2^16 and r below d, in two 16-bit steps
// of 32-bit division; r becomes the remainder.
uint32_t divide_word(uint32_t& r, uint32_t word, uint32_t d)
{
    const uint32_t high = r << 16 | word >> 16;
    const uint32_t q_high = high / d;
    const uint32_t low = (high - q_high * d) << 16 | (word & 0xFFFF);
    const uint32_t q_low = low / d;
    r = low - q_low * d;
    return q_high << 16 | q_low;
}

// a / d for d below 2^16.
wide_value divide_small(const wide_value& a, uint32_t d)
{
    uint32_t q[wide_words + 1];
    uint32_t r = 0;
    for (int i = wide_words; i >= 0; --i)
        q[i] = divide_word(r, i > 0 ? a.m[i - 1] : 0u, d);
    // q is a / d scaled by 2^32; its top bits are zero for d > 1.
    const int z = leading_zeros(q, wide_words + 1);
    shift_words_left(q, wide_words + 1, z);
    wide_value v{a.negative, a.e - z, {}};
    memcpy(v.m, q + 1, sizeof v.m);
    return v;
}

wide_value from_integer(uint64_t n, bool negative)
{
    wide_value v{negative, 64, {}};
    v.m[wide_words - 1] = uint32_t(n >> 32);
    v.m[wide_words - 2] = uint32_t(n);
    normalize(v);
    return v;
}

// 10^n to the working precision, as products of the 10^(+-2^i) factors.
wide_value power_of_ten(int n)
{
    wide_value p = one();
    const unsigned k = unsigned(n < 0 ? -n : n);
    for (int i = 0; i < power_bits; ++i) {
        if (k & (1u << i))
            p = wide_multiply(p, from_constant(n < 0 ? wide_tenth_power[i] : wide_ten_power[i]));
    }
    return p;
}

// The approximate double of v (for choosing a reduction only).
double approximate(const wide_value& v)
{
    if (wide_is_zero(v))
        return 0.0;
    const double top = double(v.m[wide_words - 1]) * 4294967296.0 + v.m[wide_words - 2];
    const double d = ldexp(top, v.e - 64);
    return v.negative ? -d : d;
}

// The decimal digits of floor(v) for 0 <= v < 2^160, most significant first;
// returns their count (0 for v < 1).
int integer_digits(const wide_value& v, uint8_t* digits, int room)
{
    if (wide_is_zero(v) || v.e <= 0)
        return 0;
    uint32_t n[5] = {};
    // The top v.e bits of the mantissa are the integer.
    uint32_t m[wide_words];
    memcpy(m, v.m, sizeof m);
    shift_words_right(m, wide_words, wide_bits - v.e);
    memcpy(n, m, sizeof n);
    uint8_t reversed[64];
    int count = 0;
    while ((n[0] | n[1] | n[2] | n[3] | n[4]) != 0 && count < 64) {
        uint64_t r = 0;
        for (int i = 4; i >= 0; --i) {
            const uint64_t cur = (r << 32) | n[i];
            n[i] = uint32_t(cur / 10);
            r = cur % 10;
        }
        reversed[count++] = uint8_t(r);
    }
    for (int i = 0; i < count && i < room; ++i)
        digits[i] = reversed[count - 1 - i];
    return count;
}

} // namespace

bool wide_is_zero(const wide_value& v)
{
    for (uint32_t w : v.m) {
        if (w != 0)
            return false;
    }
    return true;
}

wide_value wide_add(const wide_value& a, const wide_value& b)
{
    if (wide_is_zero(a))
        return b;
    if (wide_is_zero(b))
        return a;
    const bool a_big = compare_magnitude(a, b) >= 0;
    wide_value big = a_big ? a : b;
    wide_value small = a_big ? b : a;
    const int shift = big.e - small.e;
    if (shift >= wide_bits)
        return big;
    shift_words_right(small.m, wide_words, shift);
    if (big.negative == small.negative) {
        uint64_t carry = 0;
        for (int i = 0; i < wide_words; ++i) {
            carry += uint64_t(big.m[i]) + small.m[i];
            big.m[i] = uint32_t(carry);
            carry >>= 32;
        }
        if (carry != 0) {
            shift_words_right(big.m, wide_words, 1);
            big.m[wide_words - 1] |= 0x80000000u;
            big.e += 1;
        }
        return big;
    }
    int64_t borrow = 0;
    for (int i = 0; i < wide_words; ++i) {
        const int64_t d = int64_t(big.m[i]) - small.m[i] - borrow;
        big.m[i] = uint32_t(d);
        borrow = d < 0 ? 1 : 0;
    }
    normalize(big);
    return big;
}

wide_value wide_multiply(const wide_value& a, const wide_value& b)
{
    if (wide_is_zero(a) || wide_is_zero(b))
        return wide_value{false, 0, {}};
    uint32_t p[2 * wide_words] = {};
    for (int i = 0; i < wide_words; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < wide_words; ++j) {
            const uint64_t t = uint64_t(a.m[i]) * b.m[j] + p[i + j] + carry;
            p[i + j] = uint32_t(t);
            carry = t >> 32;
        }
        p[i + wide_words] = uint32_t(carry);
    }
    wide_value v{a.negative != b.negative, a.e + b.e, {}};
    if ((p[2 * wide_words - 1] & 0x80000000u) == 0) {
        shift_words_left(p, 2 * wide_words, 1);
        v.e -= 1;
    }
    memcpy(v.m, p + wide_words, sizeof v.m);
    return v;
}

wide_value wide_from_xfp(const xfp_value& x)
{
    wide_value v{(x.flags & xfp_flag_negative) != 0, int32_t(x.exponent) - int32_t(xfp_bias), {}};
    if (x.exponent == 0)
        return wide_value{false, 0, {}};
    // The 140-bit mantissa takes the top 140 bits of the 320.
    xfp_mantissa_unpack(&x, v.m);
    shift_words_left(v.m, wide_words, wide_bits - int(xfp_bits));
    return v;
}

uint32_t wide_to_xfp(const wide_value& v, xfp_value* x)
{
    xfp_clear(x);
    if (wide_is_zero(v))
        return 0;
    uint32_t m[wide_words];
    memcpy(m, v.m, sizeof m);
    const int dropped = wide_bits - int(xfp_bits);
    const bool round = (m[(dropped - 1) / 32] >> ((dropped - 1) % 32)) & 1;
    shift_words_right(m, wide_words, dropped);
    int e = v.e;
    if (round) {
        uint64_t carry = 1;
        for (int i = 0; i < 5 && carry; ++i) {
            carry += m[i];
            m[i] = uint32_t(carry);
            carry >>= 32;
        }
        if (m[xfp_bits / 32] >> (xfp_bits % 32)) {   // 2^140: one bit longer
            shift_words_right(m, 5, 1);
            e += 1;
        }
    }
    const int biased = e + int(xfp_bias);
    if (biased > 0xFFFE) {
        x->flags |= v.negative ? xfp_flag_negative : 0;
        x->exponent = 0xFFFF;
        return xfp_overflow;
    }
    if (biased < 2) {
        x->exponent = 1;
        return xfp_underflow;
    }
    xfp_mantissa_pack(m, x);
    x->flags = uint8_t(xfp_flag_format | (v.negative ? xfp_flag_negative : 0));
    x->exponent = uint16_t(biased);
    return uint32_t(biased);
}

wide_value wide_from_double(double d)
{
    if (d == 0 || !isfinite(d))
        return wide_value{false, 0, {}};
    int e;
    const double f = frexp(fabs(d), &e);
    const uint64_t sig = uint64_t(ldexp(f, 64));   // exact: 53 bits
    wide_value v{signbit(d) != 0, e, {}};
    v.m[wide_words - 1] = uint32_t(sig >> 32);
    v.m[wide_words - 2] = uint32_t(sig);
    return v;
}

wide_value wide_from_acc(const dec_acc* a)
{
    if (acc_is_floating(a))
        return wide_from_double(float_form_value(a));
    if (a->exponent == 0)
        return wide_value{false, 0, {}};
    // The digits down to the last non-zero one as an integer, exactly, then
    // times 10^(E - bias - digits): an integer such as 3 or 10 needs no
    // inexact negative power at all.
    uint16_t limbs[10];
    const int digits = acc_digit_count(a, acc_digit_count_max);
    const int groups = (digits + 3) / 4;
    acc_to_base10000(a, limbs, digits);
    uint32_t n[wide_words] = {};
    for (int i = groups - 1; i >= 0; --i) {
        uint64_t carry = limbs[i];
        for (uint32_t& w : n) {
            carry += uint64_t(w) * 10000;
            w = uint32_t(carry);
            carry >>= 32;
        }
    }
    // The last group was read as four digits: drop its trailing zeros exactly.
    static const uint32_t tens[4] = {1, 1000, 100, 10};
    if (const uint32_t d = tens[digits % 4]; d != 1) {
        uint32_t rest = 0;
        for (int i = wide_words - 1; i >= 0; --i)
            n[i] = divide_word(rest, n[i], d);
    }
    wide_value v{acc_negative(a), wide_bits, {}};
    memcpy(v.m, n, sizeof v.m);
    normalize(v);
    const int scale = int(a->exponent) - int(acc_exponent_bias) - digits;
    return scale == 0 ? v : wide_multiply(v, power_of_ten(scale));
}

void wide_to_acc(const wide_value& v, dec_acc* a, uint32_t kind, int digits)
{
    const uint32_t mode = kind & ~uint32_t{acc_kind_negative} & 0xFF;
    const uint8_t status = a->status;
    acc_clear(a, mode);
    a->status = status;
    if (wide_is_zero(v))
        return;
    // 10^(p - 1) <= |v| < 10^p, found from the binary exponent and checked.
    int p = int(floor((v.e - 1) * 0.30102999566398120)) + 1;
    uint8_t d[64];
    int count = 0;
    for (int tries = 0; tries < 3; ++tries) {
        wide_value s = wide_multiply(v, power_of_ten(acc_digit_count_max - p));
        s.negative = false;
        count = integer_digits(s, d, 64);
        if (count == acc_digit_count_max)
            break;
        p += count > acc_digit_count_max ? 1 : -1;
    }
    for (int i = 0; i < acc_digit_count_max; ++i)
        acc_set_digit(a, i + 1, d[i]);
    a->kind = uint8_t(mode | (v.negative ? uint32_t{acc_kind_negative} : 0u));
    const int e = p + int(acc_exponent_bias);
    if (e < 2 || e > 0xFFFE) {
        acc_set_checked_exponent(a, e, mode);
        return;
    }
    a->exponent = uint16_t(e);
    if (digits < acc_digit_count_max)
        acc_round(a, a, mode, 20, digits);
    if ((a->status & acc_status_round_overflow) == 0)
        acc_set_checked_exponent(a, a->exponent, mode);
}

wide_value xfp_log_series(const wide_value& x)
{
    // x = m x 2^k with 0.5 <= m < 1; m is raised towards 1 by factors 1 + 2^-j.
    wide_value m = x;
    m.negative = false;
    const int k = m.e;
    m.e = 0;
    const wide_value unit = one();
    wide_value sum = wide_multiply(from_constant(wide_ln2), from_integer(uint64_t(k < 0 ? -k : k), k < 0));
    for (int j = 1; j <= log_steps; ++j) {
        for (;;) {
            wide_value step = m;
            step.e -= j;
            const wide_value raised = wide_add(m, step);
            if (compare_magnitude(raised, unit) > 0)
                break;
            m = raised;
            wide_value c = from_constant(wide_ln_one_plus[j - 1]);
            c.negative = true;
            sum = wide_add(sum, c);
        }
    }
    // ln m = -(t + t^2 / 2 + t^3 / 3 + ...), t = 1 - m < 2^-63.
    m.negative = true;
    const wide_value t = wide_add(unit, m);
    wide_value power = t;
    wide_value series{false, 0, {}};
    for (uint32_t i = 1; !wide_is_zero(power) && power.e > t.e - wide_bits - 8; ++i) {
        series = wide_add(series, divide_small(power, i));
        power = wide_multiply(power, t);
    }
    series.negative = !series.negative;
    return wide_add(sum, series);
}

uint32_t xfp_exp(const wide_value& z, wide_value* out, int cap, int* digits)
{
    const double approx = approximate(z);
    *digits = cap;
    if (approx > exp_argument_limit)
        return xfp_overflow;
    if (approx < -exp_argument_limit)
        return xfp_underflow;
    // z = k ln 2 + r, |r| <= ln 2 / 2; e^r from the series at r / 2^16, squared back.
    const double k = nearbyint(approx / 0.69314718055994530942);
    wide_value k_ln2 = wide_multiply(from_constant(wide_ln2), from_integer(uint64_t(fabs(k)), k > 0));
    wide_value r = wide_add(z, k_ln2);
    r.e -= exp_halvings;
    wide_value sum = one();
    wide_value term = one();
    for (uint32_t i = 1; i < 64; ++i) {
        term = divide_small(wide_multiply(term, r), i);
        if (wide_is_zero(term) || term.e < -wide_bits - 8)
            break;
        sum = wide_add(sum, term);
    }
    for (int i = 0; i < exp_halvings; ++i)
        sum = wide_multiply(sum, sum);
    sum.e += int32_t(k);
    *out = sum;
    // Each ulp of z is an ulp of the result; the halvings and series cost
    // about exp_halvings + 8 bits more, and three digits are kept in hand.
    const int magnitude_bits = wide_is_zero(z) || z.e < 0 ? 0 : z.e;
    const int good = int((wide_bits - magnitude_bits - exp_halvings - 8) * 0.30102999566398120) - 3;
    if (good < cap)
        *digits = good;
    return 0;
}
