// Unsigned 128-bit arithmetic for a 32-bit build (the compiler has no
// 128-bit integer type here). Header-only, no state, values wrap modulo 2^128.
#pragma once
#include <stdint.h>

struct u128 {
    uint64_t lo;
    uint64_t hi;
};
static_assert(sizeof(u128) == 16, "two 64-bit halves");

constexpr u128 u128_from(uint64_t v) { return u128{v, 0}; }

constexpr bool u128_eq(u128 a, u128 b) { return a.lo == b.lo && a.hi == b.hi; }

// -1, 0 or +1 as a is below, equal to or above b.
constexpr int u128_cmp(u128 a, u128 b)
{
    if (a.hi != b.hi)
        return a.hi < b.hi ? -1 : 1;
    if (a.lo != b.lo)
        return a.lo < b.lo ? -1 : 1;
    return 0;
}

constexpr u128 u128_add(u128 a, u128 b)
{
    u128 r{a.lo + b.lo, a.hi + b.hi};
    if (r.lo < a.lo)
        ++r.hi;
    return r;
}

constexpr u128 u128_sub(u128 a, u128 b)
{
    u128 r{a.lo - b.lo, a.hi - b.hi};
    if (a.lo < b.lo)
        --r.hi;
    return r;
}

constexpr u128 u128_shl(u128 a, unsigned n)
{
    if (n == 0)
        return a;
    if (n >= 128)
        return u128{0, 0};
    if (n >= 64)
        return u128{0, a.lo << (n - 64)};
    return u128{a.lo << n, (a.hi << n) | (a.lo >> (64 - n))};
}

constexpr u128 u128_shr(u128 a, unsigned n)
{
    if (n == 0)
        return a;
    if (n >= 128)
        return u128{0, 0};
    if (n >= 64)
        return u128{a.hi >> (n - 64), 0};
    return u128{(a.lo >> n) | (a.hi << (64 - n)), a.hi >> n};
}

// The full product of two 64-bit values, from four 32 x 32 partial products.
constexpr u128 u128_mul64(uint64_t a, uint64_t b)
{
    const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
    const uint64_t b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    return u128{(middle << 32) | (p00 & 0xFFFFFFFFu), p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32)};
}

// a * b modulo 2^128.
constexpr u128 u128_mul(u128 a, u128 b)
{
    u128 r = u128_mul64(a.lo, b.lo);
    r.hi += a.lo * b.hi + a.hi * b.lo;
    return r;
}

// Quotient and remainder of a 128-bit value by a non-zero 64-bit divisor
// (restoring division, one bit a step). A zero divisor gives quotient 0 and
// remainder 0: callers check their divisors.
struct u128_divmod_result {
    u128 quotient;
    uint64_t remainder;
};

constexpr u128_divmod_result u128_divmod64(u128 a, uint64_t d)
{
    if (d == 0)
        return {u128{0, 0}, 0};
    if (a.hi == 0)
        return {u128{a.lo / d, 0}, a.lo % d};
    u128 q{0, 0};
    uint64_t r = 0;
    for (int bit = 127; bit >= 0; --bit) {
        const bool top = (r >> 63) != 0;   // r * 2 would not fit in 64 bits
        const uint64_t next = bit >= 64 ? (a.hi >> (bit - 64)) & 1 : (a.lo >> bit) & 1;
        r = (r << 1) | next;
        if (top || r >= d) {
            r -= d;
            if (bit >= 64)
                q.hi |= uint64_t{1} << (bit - 64);
            else
                q.lo |= uint64_t{1} << bit;
        }
    }
    return {q, r};
}
