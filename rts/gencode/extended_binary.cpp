// The routines of the 24-byte extended binary format: clearing and
// shifting the 140-bit mantissa, conversions from and to doubles and the
// decimal accumulator, addition, multiplication and scaling by powers of
// ten from the generated factor tables.
#include <math.h>
#include <string.h>
#include "gencode/acc_load_store.h"
#include "gencode/acc_primitives.h"
#include "gencode/extended_binary.h"
#include "gencode/extended_constants.h"
#include "gencode/float_form.h"

namespace {

enum : int {
    double_bias_offset = 31745,     // E of a double's biased exponent 0 (before normalizing)
    // Works out as 33791 - 32767 = 1024, and the largest doubles lie just under 2^1024.
    double_highest = 33791,         // E of the largest doubles
    double_lowest = 31692,          // below: not even half the smallest denormal
    // A coarse filter only: an exponent inside these two bounds can still fail the range check in
    // wide_to_xfp.
    acc_to_xfp_highest = 42767,     // accumulator exponents beyond the extended range
    acc_to_xfp_lowest = 22767,
    table_factors = 10,             // 10^(1024 k) for k up to 9
};

using mantissa = uint32_t[xfp_mantissa_words];

// Positions outside 0 to 139 read as 0. The shifts and the rounding in xfp_to_double count on this
// when they ask for a bit just past the top.
bool bit(const mantissa m, int i) { return i >= 0 && i < int(xfp_bits) && ((m[i / 32] >> (i % 32)) & 1); }

xfp_value from_constant(const xfp_constant& c)
{
    xfp_value v;
    // The constant's first word lands on flags, condition and exponent together, so the table
    // layout must match xfp_value byte for byte.
    memcpy(&v, &c, sizeof v);
    return v;
}

} // namespace

void xfp_mantissa_unpack(const xfp_value* x, uint32_t m[xfp_mantissa_words])
{
    memset(m, 0, xfp_mantissa_words * sizeof(uint32_t));
    for (int i = 0; i < int(xfp_limbs); ++i) {
        const uint32_t limb = (x->words[i / 2] >> (i % 2 ? 16 : 0)) & 0x3FFF;
        const int pos = 14 * i;
        m[pos / 32] |= limb << (pos % 32);
        // A limb starting above bit 18 of a word spills into the next one. Limb 2 starts at bit
        // 28: 4 bits stay in m[0] and 10 go to m[1]. The test also keeps the shift count below 32.
        if (pos % 32 > 18)
            m[pos / 32 + 1] |= limb >> (32 - pos % 32);
    }
}

void xfp_mantissa_pack(const uint32_t m[xfp_mantissa_words], xfp_value* x)
{
    memset(x->words, 0, sizeof x->words);
    for (int i = 0; i < int(xfp_limbs); ++i) {
        const int pos = 14 * i;
        uint32_t limb = m[pos / 32] >> (pos % 32);
        if (pos % 32 > 18)
            limb |= m[pos / 32 + 1] << (32 - pos % 32);
        // The mask cuts off what the word holds beyond this limb's 14 bits, which would otherwise
        // run into the neighbouring limb.
        x->words[i / 2] |= (limb & 0x3FFF) << (i % 2 ? 16 : 0);
    }
}

void xfp_clear(xfp_value* x)
{
    memset(x, 0, sizeof *x);
    x->flags = xfp_flag_format;
}

// Only the mantissa moves; the exponent stays, so a caller that wants the same value must adjust
// it.
void xfp_shift_left(xfp_value* x, int n)
{
    if (n <= 0)
        return;
    mantissa m, out = {};
    xfp_mantissa_unpack(x, m);
    for (int i = int(xfp_bits) - 1; i >= n; --i) {
        if (bit(m, i - n))
            out[i / 32] |= 1u << (i % 32);
    }
    xfp_mantissa_pack(out, x);
}

int xfp_shift_right(xfp_value* x, int n)
{
    if (n <= 0)
        return 0;
    mantissa m, out = {};
    xfp_mantissa_unpack(x, m);
    // With n = 140 this is the old top bit; for larger n it is 0.
    const int last = bit(m, n - 1) ? 1 : 0;
    for (int i = 0; i + n < int(xfp_bits); ++i) {
        if (bit(m, i + n))
            out[i / 32] |= 1u << (i % 32);
    }
    xfp_mantissa_pack(out, x);
    return last;
}

uint32_t xfp_from_double(xfp_value* x, double d)
{
    xfp_clear(x);
    // x stays a cleared zero here, so only the returned code tells a NaN from 0.0.
    if (isnan(d))
        return xfp_not_a_number;
    if (isinf(d)) {
        x->flags |= signbit(d) ? xfp_flag_negative : 0;
        x->exponent = 0xFFFF;
        return xfp_overflow;
    }
    return wide_to_xfp(wide_from_double(d), x);   // exact: 53 bits
}

uint32_t xfp_to_double(const xfp_value* x, double* d)
{
    const bool negative = (x->flags & xfp_flag_negative) != 0;
    if (x->exponent == 0) {
        *d = negative ? -0.0 : 0.0;
        return 0;
    }
    if (x->exponent > double_highest) {
        *d = negative ? -INFINITY : INFINITY;
        return xfp_overflow;
    }
    if (x->exponent < double_lowest) {
        *d = negative ? -0.0 : 0.0;
        return xfp_underflow;
    }
    // value = M x 2^(e - 140); a double keeps 53 bits, fewer below 2^-1022.
    const int e = int(x->exponent) - int(xfp_bias);
    // The smallest normal double, 2^-1022, is 0.5 x 2^-1021, so e = -1021 still keeps 53 bits.
    // Each step below loses one: e = -1074 keeps 0, and e = -1075 gives -1, where no bit is
    // collected and the result is zero.
    int kept = 53;
    if (e < -1021)
        kept = 53 - (-1021 - e);
    mantissa m;
    xfp_mantissa_unpack(x, m);
    const int low = int(xfp_bits) - kept;   // the lowest kept bit
    uint64_t sig = 0;
    for (int i = int(xfp_bits) - 1; i >= low && i >= 0; --i)
        sig = (sig << 1) | uint64_t(bit(m, i));
    const bool first_dropped = bit(m, low - 1);
    bool rest = false;
    for (int i = 0; i < low - 1; ++i)
        rest = rest || bit(m, i);
    // With kept = 0, sig is 0 and the top mantissa bit is the first dropped one: exactly half the
    // smallest denormal ties to 0, anything above it rounds up to that denormal.
    if (first_dropped && (rest || (sig & 1)))
        ++sig;
    const double v = ldexp(double(sig), e - kept);
    *d = negative ? -v : v;
    // Rounding up can carry a value at the top of the range to 2^1024, which the exponent test
    // above cannot foresee.
    if (isinf(v))
        return xfp_overflow;
    if (v == 0)
        return xfp_underflow;
    return x->exponent;
}

uint32_t xfp_add(const xfp_value* a, const xfp_value* b, xfp_value* out)
{
    // Both operands are widened into copies before out is written, so out may be a or b.
    return wide_to_xfp(wide_add(wide_from_xfp(*a), wide_from_xfp(*b)), out);
}

uint32_t xfp_multiply(const xfp_value* a, const xfp_value* b, xfp_value* out)
{
    if (a->exponent == 0 || b->exponent == 0) {
        xfp_clear(out);
        return 0;
    }
    return wide_to_xfp(wide_multiply(wide_from_xfp(*a), wide_from_xfp(*b)), out);
}

uint32_t xfp_scale_by_ten(xfp_value* x, int a)
{
    if (x->exponent == 0 || a == 0)
        return x->exponent;
    const bool down = a < 0;
    const unsigned n = unsigned(down ? -a : a);
    const unsigned high = n >> 10;
    if (high >= unsigned(table_factors)) {
        const bool negative = (x->flags & xfp_flag_negative) != 0;
        xfp_clear(x);
        x->flags |= negative ? xfp_flag_negative : 0;
        x->exponent = down ? 1 : 0xFFFF;
        return down ? xfp_underflow : xfp_overflow;
    }
    // Splits n into 5 low bits, 5 middle bits and the rest: 2500 = 4 + 14 x 32 + 2 x 1024, giving
    // 10^4 x 10^448 x 10^2048.
    const unsigned index[3] = {n & 31, (n >> 5) & 31, high};
    const xfp_constant* tables[3] = {down ? xfp_tenth_low : xfp_ten_low, down ? xfp_tenth_mid : xfp_ten_mid,
                                     down ? xfp_tenth_high : xfp_ten_high};
    uint32_t code = x->exponent;
    for (int i = 0; i < 3; ++i) {
        if (index[i] == 0)   // the factor 1
            continue;
        const xfp_value factor = from_constant(tables[i][index[i]]);
        code = xfp_multiply(x, &factor, x);
        // Stop at once: a failed product has a zero mantissa, and a further multiplication would
        // return 0 and hide the failure.
        if (xfp_failed(code))
            return code;
    }
    return code;
}

uint32_t xfp_from_acc(xfp_value* x, const dec_acc* a)
{
    if (acc_is_floating(a))
        return xfp_from_double(x, float_form_value(a));
    xfp_clear(x);
    // Normalizing works on a copy, so the caller's accumulator is unchanged.
    dec_acc n = *a;
    if (acc_is_fixed(&n))
        acc_normalize(&n);
    if (n.exponent == 0)
        return 0;
    if (n.exponent > acc_to_xfp_highest) {
        x->exponent = 0xFFFF;
        return xfp_overflow;
    }
    if (n.exponent < acc_to_xfp_lowest) {
        x->exponent = 1;
        return xfp_underflow;
    }
    // The working precision makes every value the format can hold exact.
    return wide_to_xfp(wide_from_acc(&n), x);
}

uint32_t xfp_to_acc(const xfp_value* x, dec_acc* a, uint32_t kind, int digits)
{
    // wide_to_acc carries the incoming status through, so an old overflow or underflow bit would
    // be taken for a new failure below.
    a->status = 0;
    wide_to_acc(wide_from_xfp(*x), a, kind, digits);
    if (a->status & acc_status_overflow)
        return xfp_overflow;
    if (a->status & acc_status_underflow)
        return xfp_underflow;
    return x->exponent;
}

int xfp_decimal_exponent(uint32_t exponent)
{
    // floor((E - bias) x log10 2) with log10 2 as 1292913986 / 2^32.
    const int64_t e = int64_t(exponent) - int64_t(xfp_bias);
    // The shift rounds towards minus infinity: e = 10 gives 3, e = -10 gives -4.
    return int(int64_t(e * 1292913986LL) >> 32);
}
