// The class word: what the intrinsic functions know of an argument or of a
// value before they work on it.
#pragma once
#include <stdint.h>
#include "gencode/item_layouts.h"

inline constexpr uint32_t class_intermediate = 0x0001;   // read the class from the value itself
inline constexpr uint32_t class_edited = 0x0002;   // numeric-edited or floating display item
inline constexpr uint32_t class_decimal = 0x0004;   // display or packed decimal item
inline constexpr uint32_t class_floating = 0x0008;   // floating-point item
inline constexpr uint32_t class_binary = 0x0010;
inline constexpr uint32_t class_big_endian = 0x0020;
inline constexpr uint32_t class_negative = 0x0040;   // signed (from a type) or negative (from a value)
inline constexpr uint32_t class_fraction = 0x0080;   // may have, or has, a fractional part
inline constexpr uint32_t class_magnitude_9 = 0x0100;   // 1 <= abs(v) < 10^9
inline constexpr uint32_t class_magnitude_18 = 0x0200;   // < 10^18
inline constexpr uint32_t class_magnitude_38 = 0x0400;   // < 10^38
inline constexpr uint32_t class_magnitude_more = 0x0800;   // 10^38 or more
inline constexpr uint32_t class_magnitude_mask = 0x0F00;
inline constexpr uint32_t class_alphanumeric = 0x1000;
inline constexpr uint32_t class_national = 0x2000;
inline constexpr uint32_t class_other_characters = 0x4000;
inline constexpr uint32_t class_invalid = 0x8000;
inline constexpr int class_status_shift = 16;   // bits 16-23: the accumulator's status byte
inline constexpr uint32_t class_infinite = 0x800000;
inline constexpr uint32_t class_odd = 0x10000000;   // the integer value is odd
inline constexpr uint32_t class_one = 0x30000000;   // the value is exactly +1 or -1 (odd included)

extern "C" {
// The class word of an accumulator's value, either form. A fixed-form
// accumulator is normalized in place first.
uint32_t intrinsic_acc_class(dec_acc* acc);
// The class word of a double: sign, magnitude, fraction, odd and one bits,
// or 0 for a zero, class_invalid for a NaN, class_infinite (with the sign)
// for an infinity.
uint32_t intrinsic_double_class(double v);
}
