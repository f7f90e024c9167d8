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

// Puts a decimal accumulator into floating form in place (nothing happens
// when it already is): the nearest double of its value, precision code 8,
// its status kept. A value beyond the double range gives 0.0 with status
// 0x80 (overflow) or 0x40 (underflow) added; so does a status with any bit
// above 0x02 set, without a new bit. Returns word 0's kind and status.
uint32_t acc_to_float_form(dec_acc* a);
