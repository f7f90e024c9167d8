// Exact unsigned integers of a fixed size on the stack, for the conversions
// between decimal values and doubles: large enough for any double scaled by
// the powers of ten those conversions meet (about 10^650 times 2^60).
#pragma once
#include <stdint.h>

enum : int { big_limbs = 56 };   // 1792 bits

struct big {
    uint32_t w[big_limbs];   // least significant first
};

void big_set(big& b, uint64_t v);
void big_mul_add(big& b, uint32_t m, uint32_t add);   // b := b x m + add
void big_mul_u64(big& b, uint64_t m);                 // b := b x m
void big_mul_power(big& b, uint32_t base, int n);      // b := b x base^n (base 2, 5 or 10)
int big_bits(const big& b);                          // the bit length; 0 for zero
bool big_bit(const big& b, int n);
bool big_any_below(const big& b, int n);             // a set bit below bit n
void big_shift_left(big& b, int n);
int big_compare(const big& a, const big& b);
void big_subtract(big& a, const big& b);             // a := a - b, a >= b
bool big_is_zero(const big& b);
// num := num mod den, answering num / den; the quotient must fit 64 bits.
uint64_t big_divide(big& num, big den);

enum big_double_conversion { big_converted, big_too_large, big_too_small };
// value = q x 2^p, plus a little more when sticky, to the nearest double
// (ties to even, denormals included); a result beyond the doubles gives
// big_too_large, one that rounds to zero big_too_small.
big_double_conversion big_to_double(const big& q, int p, bool sticky, double* out);
