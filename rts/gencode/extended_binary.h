// The extended binary format (24 bytes, a 140-bit mantissa in ten 14-bit
// limbs) and the wider working precision behind the powers: logarithm,
// exponential and the exact conversions from and to the decimal
// accumulator. No lock, no allocation; every value lives in the caller's
// frame.
#pragma once
#include <stdint.h>
#include "gencode/item_layouts.h"

// ---- the extended format ---------------------------------------------------

enum : uint8_t { xfp_flag_negative = 0x40, xfp_flag_format = 0x38 };
enum : uint32_t {
    xfp_bias = 0x7FFF,          // value = 0.m x 2^(E - xfp_bias); E = 0 is zero
    xfp_limbs = 10,
    xfp_bits = 140,
    xfp_limb_mask = 0x3FFF3FFF,
    // Result codes; the high 16 bits go into an accumulator's status byte.
    xfp_underflow = 0x80400001,
    xfp_overflow = 0x8080FFFF,
    xfp_not_a_number = 0x80010000,
};

struct xfp_value {
    uint8_t flags;       // 0x40 negative, 0x38 the format mark
    uint8_t condition;
    uint16_t exponent;
    // Limb 2k in bits 0-13 and limb 2k+1 in bits 16-29 of words[k]; limb 0
    // the least significant. Normalized when bit 29 of words[4] is set.
    uint32_t words[5];
};
static_assert(sizeof(xfp_value) == 24, "an extended value is 24 bytes");

// Result codes are the positive biased exponent unless bit 31 is set.
inline bool xfp_failed(uint32_t code) { return (code & 0x80000000u) != 0; }
inline uint8_t xfp_status_of(uint32_t code) { return xfp_failed(code) ? uint8_t(code >> 16) : 0; }

void xfp_clear(xfp_value* x);
// The 140-bit mantissa as plain binary in five words, least significant
// first, and back into the limbs (bits above 140 are dropped).
enum : int { xfp_mantissa_words = 5 };
void xfp_mantissa_unpack(const xfp_value* x, uint32_t m[xfp_mantissa_words]);
void xfp_mantissa_pack(const uint32_t m[xfp_mantissa_words], xfp_value* x);
// The mantissa moved by n bits (n >= 140 clears it); the right shift
// returns the last bit shifted out.
void xfp_shift_left(xfp_value* x, int n);
int xfp_shift_right(xfp_value* x, int n);
uint32_t xfp_from_double(xfp_value* x, double d);
// Rounded to nearest, ties to even; denormals below the normal range.
uint32_t xfp_to_double(const xfp_value* x, double* d);
uint32_t xfp_add(const xfp_value* a, const xfp_value* b, xfp_value* out);
uint32_t xfp_multiply(const xfp_value* a, const xfp_value* b, xfp_value* out);
// x := x x 10^a, through up to three table factors.
uint32_t xfp_scale_by_ten(xfp_value* x, int a);
// The accumulator's value (either decimal form) to the extended format.
uint32_t xfp_from_acc(xfp_value* x, const dec_acc* a);
// a := x rounded half up to digits significant digits, kind byte kind
// (bit 0x08 the standard exponent range); status 0x80 or 0x40 out of range.
uint32_t xfp_to_acc(const xfp_value* x, dec_acc* a, uint32_t kind, int digits);
// An estimate of (E - xfp_bias) x log10 2, within one of its floor.
int xfp_decimal_exponent(uint32_t exponent);

// ---- the working precision ---------------------------------------------------

enum : int { wide_words = 10, wide_bits = 32 * wide_words };

// value = (-1)^negative x 0.m x 2^e, m normalized (top bit of m[9] set) or zero.
struct wide_value {
    bool negative;
    int32_t e;
    uint32_t m[wide_words];   // least significant word first
};

bool wide_is_zero(const wide_value& v);
wide_value wide_from_xfp(const xfp_value& x);
// Rounded to 140 bits on the first dropped bit; the code as for xfp_add.
uint32_t wide_to_xfp(const wide_value& v, xfp_value* x);
wide_value wide_from_double(double d);
// The accumulator's decimal value (digits exact, the power of ten to the
// working precision).
wide_value wide_from_acc(const dec_acc* a);
// a := v truncated to 40 digits, then rounded half up to digits, kind byte
// kind; E checked against the range of kind.
void wide_to_acc(const wide_value& v, dec_acc* a, uint32_t kind, int digits);
wide_value wide_add(const wide_value& a, const wide_value& b);
wide_value wide_multiply(const wide_value& a, const wide_value& b);

// ln x of a positive x: the exponent and table factors reduce x towards 1,
// then the series sum of t^i / i finishes.
wide_value xfp_log_series(const wide_value& x);
// e^z. *digits := the significant decimal digits the result is good to, at
// most cap. Returns 0, or xfp_overflow / xfp_underflow past the range of
// the decimal accumulator.
uint32_t xfp_exp(const wide_value& z, wide_value* out, int cap, int* digits);
