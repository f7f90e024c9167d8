// The floating form of a decimal accumulator: kind code 0x28 with the
// status byte in bits 8-15 of word 0, a precision code in word 1, the IEEE
// double in bytes 16-23. The double's sign is the value's sign; the kind
// byte's sign bit is kept equal to it for every reader that looks there.
#pragma once
#include <math.h>
#include <stdint.h>
#include <string.h>
#include "gencode/item_layouts.h"

enum : uint32_t {
    float_precision_single = 1,      // loaded from a single-precision item
    float_precision_double = 2,      // loaded from a double-precision or any hexadecimal item
    float_precision_converted = 8,   // computed by a conversion
};

inline bool acc_is_floating(const dec_acc* a) { return (a->kind & acc_kind_code_mask) == acc_kind_floating; }

inline double float_form_value(const dec_acc* a)
{
    double v;
    memcpy(&v, reinterpret_cast<const uint8_t*>(a) + acc_float_offset, sizeof v);
    return v;
}

// Writes the whole floating form's words 0 and 1 and its double; returns word 0.
inline uint32_t float_form_set(dec_acc* a, double v, uint32_t precision, uint8_t status = 0)
{
    const uint32_t word0 = acc_kind_floating | (signbit(v) ? uint32_t(acc_kind_negative) : 0u) |
                           (uint32_t(status) << 8);
    memcpy(a, &word0, sizeof word0);
    memcpy(reinterpret_cast<uint8_t*>(a) + 4, &precision, sizeof precision);
    memcpy(reinterpret_cast<uint8_t*>(a) + acc_float_offset, &v, sizeof v);
    return word0;
}

inline uint32_t float_form_precision(const dec_acc* a)
{
    uint32_t precision;
    memcpy(&precision, reinterpret_cast<const uint8_t*>(a) + 4, sizeof precision);
    return precision;
}

inline void float_form_set_precision(dec_acc* a, uint32_t precision)
{
    memcpy(reinterpret_cast<uint8_t*>(a) + 4, &precision, sizeof precision);
}

// A new double for a floating form: the kind's sign bit follows it; the
// rounding request, the status and the precision code stay.
inline void float_form_put(dec_acc* a, double v)
{
    a->kind = uint8_t((a->kind & ~acc_kind_negative) | (signbit(v) ? acc_kind_negative : 0u));
    memcpy(reinterpret_cast<uint8_t*>(a) + acc_float_offset, &v, sizeof v);
}

// Puts a decimal accumulator into floating form in place (nothing happens
// when it already is): the nearest double of its value, precision code 8,
// its status kept. A value beyond the double range gives 0.0 with status
// 0x80 (overflow) or 0x40 (underflow) added; so does a status with any bit
// above 0x02 set, without a new bit. Returns word 0's kind and status.
uint32_t acc_to_float_form(dec_acc* a);

// ---- floating form to decimal ----------------------------------------------

// Codes of a double that is not finite; their high half goes to a status byte.
enum : uint32_t {
    float_code_nan = 0x80010000,        // status 0x01
    float_code_overflow = 0x8080FFFF,   // status 0x80 (an infinity)
};

// A double's magnitude as integer x 10^exponent.
struct float_decimal {
    uint64_t integer;   // no trailing zero; 0 for a zero
    int exponent;
};
// The shortest decimal of at most 17 digits (9 for precision code 1, while
// the value is a finite, non-zero single) that converts back to the same
// double (single), and of those the nearest. Returns 0, or a code above
// for a NaN or an infinity (the decimal is then 0).
uint32_t float_to_decimal(double v, uint32_t precision, float_decimal* out);

// d := the floating form a in decimal form (d may be a): mode 1, the
// double's sign, a's rounding request and status. An infinity gives status
// 0x80 and E = 0xFFFF, a NaN status 0x01 and zero.
void float_form_to_decimal(const dec_acc* a, dec_acc* d);

enum : int { float_scaled_no_limit = 40 };
// The floating form a as a 64-bit integer in units of the last place of an
// item at the alignment (20 - its decimal places): truncated, or rounded
// half up when a's rounding request is set, keeping at most max_digits
// low-order digits (float_scaled_no_limit: all, in the low 64 bits).
// mode > 0: signed result; 0: the magnitude; < 0: only the power of ten
// is wanted. Returns 1; 0 when the value is zero or lies wholly outside the
// item (the result then 0); for mode < 0 the power of ten by which the
// (unscaled, rounded) result must be multiplied, plus 32767; or a code above.
int32_t float_to_scaled_binary(const dec_acc* a, uint64_t* result, int max_digits, int alignment, int mode);

// ---- arithmetic in floating form -------------------------------------------

// Accumulator 2 := accumulator 2 + accumulator 1, or minus it under mode bit
// 0x40, in doubles; accumulator 1 is read through a converted copy. A
// subtraction answers the sign of the difference, 0 when the values count
// as equal for their precision codes; an addition answers 0.
int acc_float_add(dec_acc* acc1, dec_acc* acc2, uint32_t mode);
// Accumulator 2 := accumulator 2 x or / accumulator 1 (converted into the
// scratch accumulator); nothing is done after a status that stops the
// arithmetic. The division returns 1 for a zero divisor (status 0x08), else 0.
void acc_float_multiply(arith_work_area* w);
uint32_t acc_float_divide(arith_work_area* w);
// a := a x 10^n or a / 10^n. Returns word 0's kind and status.
uint32_t acc_float_scale(dec_acc* a, uint32_t n, bool up);
// The size-error test of a floating form for an item with c = 18 - its
// integer digit positions and its last place at alignment b.
bool float_size_error(const dec_acc* a, int c, int b);
