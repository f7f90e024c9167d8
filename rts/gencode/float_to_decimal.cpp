// A double to a decimal integer and a power of ten, and from there to a
// decimal accumulator or to a scaled 64-bit integer for a binary item.
//
// The decimal is the shortest one (at most 17 digits, 9 for a value loaded
// from a single-precision item) that converts back to the same double (or
// single), and of those the nearest to it: the value a reader of the item
// would write. It is found exactly: the double is M x 2^p, and every
// candidate is checked against the half-way points to its neighbours in
// one fixed-size big integer on the stack.
#include <float.h>
#include <math.h>
#include <string.h>
#include "gencode/acc_primitives.h"
#include "gencode/float_big_integer.h"
#include "gencode/float_form.h"
#include "gencode/item_formats.h"

namespace {

// The binary value M x 2^p of a finite, non-zero double or single.
struct binary_value {
    uint64_t m;
    int p;
    bool lower_gap_half;   // the next value down is half as far as the next up
    int digits;            // the decimal digits that always tell it apart
};

binary_value decompose(double v, bool single)
{
    if (single) {
        const float f = float(fabs(v));
        uint32_t bits;
        memcpy(&bits, &f, sizeof bits);
        const uint32_t b = bits >> 23, frac = bits & 0x7FFFFF;
        if (b == 0)
            return {frac, -149, false, 9};
        return {frac | 0x800000u, int(b) - 150, frac == 0 && b > 1, 9};
    }
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    const uint32_t b = uint32_t(bits >> 52) & 0x7FF;
    const uint64_t frac = bits & ((uint64_t(1) << 52) - 1);
    if (b == 0)
        return {frac, -1074, false, 17};
    return {frac | (uint64_t(1) << 52), int(b) - 1075, frac == 0 && b > 1, 17};
}

uint64_t power10(int n)
{
    uint64_t p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// The value in units of 10^x, all scaled by one common factor so that they
// are integers: value = v / den, a half gap up = up / den, down = down / den.
struct scaled {
    big v, up, down, den;
};

scaled scale_to(const binary_value& b, int x)
{
    // In units u = 2^(p-2): the value is 4M, the half gaps 2 (or 1 below).
    scaled s;
    big unit_num, unit_den;   // u / 10^x
    big_set(unit_num, 1);
    big_set(unit_den, 1);
    if (b.p - 2 >= 0)
        big_mul_power(unit_num, 2, b.p - 2);
    else
        big_mul_power(unit_den, 2, 2 - b.p);
    if (x < 0)
        big_mul_power(unit_num, 10, -x);
    else
        big_mul_power(unit_den, 10, x);
    s.v = unit_num;
    big_mul_u64(s.v, 4 * b.m);
    s.up = unit_num;
    big_mul_add(s.up, 2, 0);
    s.down = unit_num;
    if (!b.lower_gap_half)
        big_mul_add(s.down, 2, 0);
    s.den = unit_den;
    return s;
}

// Whether c (in units of 10^x) converts back to the value: strictly inside
// the half gaps, or on one of them when M is even (ties go to even).
bool converts_back(const scaled& s, uint64_t c, bool m_even)
{
    big t = s.den;
    big_mul_u64(t, c);
    const int side = big_compare(t, s.v);
    if (side == 0)
        return true;
    big diff = side > 0 ? t : s.v;
    big_subtract(diff, side > 0 ? s.v : t);
    const int against = big_compare(diff, side > 0 ? s.up : s.down);
    return against < 0 || (against == 0 && m_even);
}

// Whether c is nearer the value than c + unit (in units of 10^x), or as
// near and c / unit even.
bool lower_is_nearer(const scaled& s, uint64_t c, uint64_t unit, bool c_units_even)
{
    big low = s.den, twice_off = s.v, gap = s.den;
    big_mul_u64(low, c);
    big_subtract(twice_off, low);
    big_mul_add(twice_off, 2, 0);
    big_mul_u64(gap, unit);
    const int against = big_compare(twice_off, gap);
    return against < 0 || (against == 0 && c_units_even);
}

// A candidate below 10^18 as high x 10^9 + low, so that its divisions by
// powers of ten are 32-bit ones.
struct decimal_halves {
    uint32_t high, low;
};

decimal_halves halves_of(uint64_t q)
{
    const uint32_t high = uint32_t(q / 1000000000u);
    return {high, uint32_t(q - uint64_t(high) * 1000000000u)};
}

// q cut to a multiple of 10^j (j up to 17), and whether q / 10^j is even.
uint64_t cut_to_power(decimal_halves q, int j, bool* units_even)
{
    static const uint32_t tens[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    if (j >= 9) {
        const uint32_t units = q.high / tens[j - 9];
        *units_even = units % 2 == 0;
        return uint64_t(units * tens[j - 9]) * 1000000000u;
    }
    // q / 10^j = high x 10^(9 - j) + low / 10^j, the first term even.
    const uint32_t units = q.low / tens[j];
    *units_even = units % 2 == 0;
    return uint64_t(q.high) * 1000000000u + units * tens[j];
}

} // namespace

uint32_t float_to_decimal(double v, uint32_t precision, float_decimal* out)
{
    *out = float_decimal{0, 0};
    if (isnan(v))
        return float_code_nan;
    if (isinf(v))
        return float_code_overflow;
    if (v == 0)
        return 0;
    // A single-precision source is read as its single, while it has one.
    const bool in_single_range = fabs(v) <= double(FLT_MAX);
    const float as_single = in_single_range ? float(v) : 0.0f;
    const bool single = precision == float_precision_single && in_single_range && as_single != 0;
    const binary_value b = decompose(v, single);
    const int n = b.digits;
    // x: the power of ten of the last of n digits, from an estimate put right.
    int x = int(floor(log10(fabs(single ? double(as_single) : v)))) - (n - 1);
    const uint64_t top = power10(n);
    scaled s;
    uint64_t q;
    for (;;) {
        s = scale_to(b, x);
        big rest = s.v;
        q = big_divide(rest, s.den);
        if (q >= top)
            ++x;
        else if (q < top / 10)
            --x;
        else
            break;
    }
    const bool m_even = (b.m & 1) == 0;
    const decimal_halves q_halves = halves_of(q);
    for (int d = 1; d <= n; ++d) {
        const uint64_t unit = power10(n - d);
        bool low_units_even;
        const uint64_t low = cut_to_power(q_halves, n - d, &low_units_even);
        const bool low_first = lower_is_nearer(s, low, unit, low_units_even);
        const uint64_t first = low_first ? low : low + unit;
        const uint64_t second = low_first ? low + unit : low;
        uint64_t c = 0;
        if (converts_back(s, first, m_even))
            c = first;
        else if (converts_back(s, second, m_even))
            c = second;
        else
            continue;
        int e = x;
        while (c % 10 == 0) {
            c /= 10;
            ++e;
        }
        *out = float_decimal{c, e};
        return 0;
    }
    *out = float_decimal{q, x};   // n digits always convert back; not reached
    return 0;
}

void float_form_to_decimal(const dec_acc* a, dec_acc* d)
{
    const double v = float_form_value(a);
    const uint32_t kind = acc_mode_dec39 | (signbit(v) ? uint32_t(acc_kind_negative) : 0u) |
                          (a->kind & acc_kind_round);
    uint8_t status = a->status;
    float_decimal f;
    const uint32_t code = float_to_decimal(v, float_form_precision(a), &f);
    acc_clear(d, kind);
    d->status = uint8_t(status | (code >> 16));
    if (code == float_code_overflow) {
        d->exponent = acc_exponent_overflow;
        return;
    }
    if (f.integer == 0)
        return;
    int count = 0;
    for (uint64_t i = f.integer; i != 0; i /= 10)
        ++count;
    uint64_t i = f.integer;
    for (int j = count; j >= 1; --j, i /= 10)
        acc_set_digit(d, j, unsigned(i % 10));
    d->exponent = uint16_t(int(acc_exponent_bias) + count + f.exponent);
}

int32_t float_to_scaled_binary(const dec_acc* a, uint64_t* result, int max_digits, int alignment, int mode)
{
    *result = 0;
    const double v = float_form_value(a);
    float_decimal f;
    const uint32_t code = float_to_decimal(v, float_form_precision(a), &f);
    if (code != 0)
        return int32_t(code);
    if (f.integer == 0)
        return 0;
    uint64_t x = f.integer;
    int e = f.exponent + 20 - alignment;   // places by which x moves to the item's units
    if (e < 0) {
        if (e < -18)
            return 0;
        if (a->kind & acc_kind_round)
            x += power10(-e) / 2;
        if (mode < 0) {
            *result = x;
            return e + int(acc_exponent_bias);
        }
        x /= power10(-e);
        e = 0;
    } else if (mode < 0) {
        *result = x;
        return e + int(acc_exponent_bias);
    }
    if (max_digits < float_scaled_no_limit) {
        const int k = max_digits - e;   // the digits of x that fall within the item
        if (k < 1)
            return 0;
        if (k <= 18)   // x has at most 19 digits: a larger k leaves it whole
            x %= power10(k);
    }
    for (; e > 0; --e)
        x *= 10;   // the low 64 bits: binary items are cut on the high-order side
    if (mode > 0 && signbit(v))
        x = 0 - x;
    *result = x;
    return 1;
}
