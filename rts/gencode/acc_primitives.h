// Primitives of the decimal accumulator: clearing and setting, normalizing
// the fixed form, shifting, comparing and counting the 40-digit fraction,
// rounding, and the digit routines of multiplication and division. The
// routines work on the caller's accumulators only: no lock, no allocation.
// Source and destination may be the same accumulator.
#pragma once
#include <stdint.h>
#include "gencode/item_layouts.h"

// Digits and exponent zeroed, status cleared, the whole first word := kind.
uint32_t acc_clear(dec_acc* a, uint32_t kind);
// The value 1: digit 1 = 1 and E = 32768 in a decimal mode; in the floating
// mode (low 3 bits 0) the double 1.0 in bytes 16-23.
void acc_set_one(dec_acc* a, uint32_t mode);
// Digits := 1 followed by zeros, first word := mode with E = 0x8000.
void acc_set_one_fixed(dec_acc* a, uint32_t mode);

// Fixed form (20.20 digits) to normalized form; returns acc_left_justify's answer.
int acc_normalize(dec_acc* a);
// Shifts the digits left until digit 1 is not zero; returns the count of
// leading zero digits plus 1, or 0 when every digit is zero.
int acc_left_justify(dec_acc* a);
// dst's digits := src's digits shifted right by n (n >= 40 gives zero);
// only the digit words of dst are written.
void acc_shift_right(const dec_acc* src, dec_acc* dst, int n);
// 0 when the fractions are equal, +1 when a's is smaller, -1 when larger.
inline int acc_compare_digits(const dec_acc* a, const dec_acc* b)
{
    for (int i = acc_digit_words - 1; i >= 0; --i) {
        if (a->digits[i] != b->digits[i])
            return a->digits[i] < b->digits[i] ? 1 : -1;
    }
    return 0;
}
// Positions from digit 1 to the last non-zero digit among the first n digits,
// n rounded up to whole 8-digit words; 0 when they are all zero.
inline int acc_digit_count(const dec_acc* a, int n)
{
    int words = n <= 0 ? 0 : (n + 7) / 8;
    if (words > acc_digit_words)
        words = acc_digit_words;
#pragma GCC unroll 5
    for (int i = acc_digit_words - words; i < acc_digit_words; ++i) {
        if (a->digits[i] != 0)
            return (acc_digit_words - 1 - i) * 8 + 8 - __builtin_ctz(a->digits[i]) / 4;
    }
    return 0;
}

// Rounds src into dst, half up on the magnitude. digits >= 0 is the count
// of digits kept; a negative count picks it from the mode (39, or 38 / 31
// with bit 0x20) or, on a rounding request, from the alignment (20 - scale)
// of the receiving item. dst is always written whole. Returns -1 when no
// non-zero digit was discarded, 0 when rounded without a carry out of
// digit 1, 1 when the carry left digit 1 (E grows by one; past the exponent
// range the status gains 0x20 and E becomes 0xFFFF). A result with no
// non-zero digit left gets E = 0.
int acc_round(const dec_acc* src, dec_acc* dst, uint32_t mode, int alignment, int digits);

// dst's top ceil(n/8) words := a's + b's; on a carry out of digit 1 those
// words are shifted right one digit under a 1 and the answer is 1, else 0.
int acc_add_digits(const dec_acc* a, const dec_acc* b, dec_acc* dst, int n);
// dst := src / 2, digit by digit (the lowest bit dropped); when digit 1 of
// the half is 0 it is shifted left one digit and the answer is -1, else 0.
int acc_halve_digits(const dec_acc* src, dec_acc* dst);

// Base-10000 limbs, least significant first: limb count-1 holds digits 1-4.
// Writes ceil(n/4) limbs from the top digits down.
void acc_to_base10000(const dec_acc* a, uint16_t* limbs, int n);
// Writes count limbs (each 0-9999) back as digits 1 .. 4 x count; the other
// digits are cleared unless count is 10.
void acc_from_base10000(dec_acc* a, const uint16_t* limbs, int count);
