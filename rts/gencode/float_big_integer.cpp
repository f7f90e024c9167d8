// Exact fixed-size integers for the double conversions. Only short loops
// over the words: no allocation, no state.
#include "gencode/float_big_integer.h"
#include <math.h>
#include <string.h>
#include "kernel/run_time_errors.h"

namespace {

// A result past the words is an internal fault of the caller's sizing.
void check_room(const big& b, int extra_bits)
{
    // The sum is an upper bound on the new length, tested before the words change, so that no high
    // bits are dropped unnoticed.
    if (big_bits(b) + extra_bits > 32 * big_limbs)
        _kQerr(rts_error_internal_fault, 0, 0);
}

void big_add(big& a, const big& b)
{
    uint64_t carry = 0;
    for (int i = 0; i < big_limbs; ++i) {
        const uint64_t t = uint64_t(a.w[i]) + b.w[i] + carry;
        a.w[i] = uint32_t(t);
        carry = t >> 32;
    }
}

void big_shift_right1(big& b)
{
    for (int i = 0; i < big_limbs; ++i)
        b.w[i] = (b.w[i] >> 1) | (i + 1 < big_limbs ? b.w[i + 1] << 31 : 0);
}

} // namespace

void big_set(big& b, uint64_t v)
{
    memset(b.w, 0, sizeof b.w);
    b.w[0] = uint32_t(v);
    b.w[1] = uint32_t(v >> 32);
}

void big_mul_add(big& b, uint32_t m, uint32_t add)
{
    // The | 1 keeps __builtin_clz away from zero, where its result is undefined.
    check_room(b, 32 - __builtin_clz(m | 1));
    uint64_t carry = add;
    for (uint32_t& x : b.w) {
        // Cannot overflow: (2^32 - 1)^2 plus a 32-bit carry stays below 2^64.
        const uint64_t t = uint64_t(x) * m + carry;
        x = uint32_t(t);
        carry = t >> 32;
    }
}

void big_mul_u64(big& b, uint64_t m)
{
    // The high half works on a copy because b must still hold the old value when the low half is
    // multiplied.
    big high = b;
    big_mul_add(high, uint32_t(m >> 32), 0);
    big_shift_left(high, 32);
    big_mul_add(b, uint32_t(m), 0);
    big_add(b, high);
}

void big_mul_power(big& b, uint32_t base, int n)
{
    if (base == 2) {
        big_shift_left(b, n);
        return;
    }
    // base^13 fits a word for 5, base^9 for 10.
    const int step = base == 5 ? 13 : 9;
    // Whole chunks keep the number of passes over the words small: 5^30 takes two multiplications
    // by 5^13 and one by 5^4 = 625.
    uint32_t chunk = 1;
    for (int i = 0; i < step; ++i)
        chunk *= base;
    for (; n >= step; n -= step)
        big_mul_add(b, chunk, 0);
    uint32_t rest = 1;
    for (int i = 0; i < n; ++i)
        rest *= base;
    big_mul_add(b, rest, 0);
}

int big_bits(const big& b)
{
    for (int i = big_limbs - 1; i >= 0; --i)
        if (b.w[i])
            return 32 * i + 32 - __builtin_clz(b.w[i]);
    return 0;
}

// Positions outside the words read as 0, so callers may ask past either end.
bool big_bit(const big& b, int n) { return n >= 0 && n < 32 * big_limbs && ((b.w[n / 32] >> (n % 32)) & 1); }

bool big_any_below(const big& b, int n)
{
    for (int i = 0; i < big_limbs && 32 * i < n; ++i) {
        const int bits = n - 32 * i;
        // A shift by 32 is undefined for a 32-bit word, hence the separate full mask.
        const uint32_t mask = bits >= 32 ? ~0u : (1u << bits) - 1;
        if (b.w[i] & mask)
            return true;
    }
    return false;
}

void big_shift_left(big& b, int n)
{
    if (n <= 0)
        return;
    check_room(b, n);
    big out{};
    for (int i = big_limbs - 1; i >= 0; --i) {
        const int from = i - n / 32;
        if (from < 0)
            continue;
        uint64_t v = uint64_t(b.w[from]) << (n % 32);
        // With n a multiple of 32 nothing crosses from the word below, and the shift by 32 would
        // be undefined.
        if (n % 32 && from > 0)
            v |= b.w[from - 1] >> (32 - n % 32);
        out.w[i] = uint32_t(v);
    }
    b = out;
}

int big_compare(const big& a, const big& b)
{
    for (int i = big_limbs - 1; i >= 0; --i)
        if (a.w[i] != b.w[i])
            return a.w[i] < b.w[i] ? -1 : 1;
    return 0;
}

void big_subtract(big& a, const big& b)
{
    uint64_t borrow = 0;
    for (int i = 0; i < big_limbs; ++i) {
        const uint64_t t = uint64_t(a.w[i]) - b.w[i] - borrow;
        a.w[i] = uint32_t(t);
        // A negative difference wraps in 64 bits and sets bit 32: 0 - 1 stores 0xFFFFFFFF and
        // borrows 1.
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

uint64_t big_divide(big& num, big den)
{
    // Binary long division with den aligned to num's top bit. For 13 / 3 the shift is 2: 12 is
    // subtracted, 6 and 3 are not, giving q = 100 binary = 4 and num = 1. A negative shift means
    // num < den, so num is already the remainder.
    const int shift = big_bits(num) - big_bits(den);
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
    return q;
}

big_double_conversion big_to_double(const big& q, int p, bool sticky, double* out)
{
    const int length = big_bits(q);
    int shift = length - 53;
    if (shift < -1074 - p)
        shift = -1074 - p;   // below the normal range: the unit is 2^-1074
    uint64_t mantissa = 0;
    if (shift <= 0) {
        for (int i = length - 1; i >= 0; --i)
            mantissa = (mantissa << 1) | uint64_t(big_bit(q, i));
        // No bits are dropped here and sticky has no effect, so a quotient with a remainder must
        // come in longer than 53 bits, as scaled_exactly's 56 or 57 do.
        mantissa <<= -shift;
    } else {
        for (int i = length - 1; i >= shift; --i)
            mantissa = (mantissa << 1) | uint64_t(big_bit(q, i));
        const bool round = big_bit(q, shift - 1);
        sticky = sticky || big_any_below(q, shift - 1);
        // An exact tie goes up only from an odd mantissa. A carry from 2^53 - 1 to 2^53 is
        // harmless, since that is still an exact double.
        if (round && (sticky || (mantissa & 1)))
            ++mantissa;
    }
    if (mantissa == 0)
        return big_too_small;
    const double v = ldexp(double(mantissa), shift + p);   // exact: at most 53 bits, in range or infinite
    // On this return and the zero one *out stays untouched, so the caller supplies the infinity or
    // zero.
    if (isinf(v))
        return big_too_large;
    *out = v;
    return big_converted;
}
