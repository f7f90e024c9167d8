// Conversions between the platform's IEEE 754 floating-point formats and the
// IBM System/360 hexadecimal formats (big-endian in memory):
//   short: sign bit, 7-bit exponent (excess 64, base 16), 24-bit fraction 0.F
//   long:  the same with a 56-bit fraction.
// Result first, then the source; the pointers need no alignment. The
// converters report through their result codes only.
#pragma once
#include <stdint.h>
#include "tarnrun/export.h"

enum : int32_t {
    ibm_convert_exact = 0,
    ibm_convert_below_range = -1,   // unnormalized or zero: the value lies below the IBM range
    ibm_convert_overflow = 1,       // the largest magnitude with the source's sign
};

extern "C" {
// 0, ibm_convert_below_range (also for an IEEE denormal), or ibm_convert_overflow
// (also for infinity and NaN). The fraction is rounded half to even.
TARNRUN_EXPORT int32_t kQ_ieee_to_longibm(uint8_t* ibm_long, const double* ieee);
// Always 0: every IBM value lies in the double range.
TARNRUN_EXPORT int32_t kQ_longibm_to_ieee(double* ieee, const uint8_t* ibm_long);
// As the long form; the result is its first 4 bytes (the fraction truncated).
TARNRUN_EXPORT int32_t kQ_ieee_to_shortibm(uint8_t* ibm_short, const double* ieee);
// Always 0.
TARNRUN_EXPORT int32_t kQ_shortibm_to_ieee(double* ieee, const uint8_t* ibm_short);
// 0, or 1 when the magnitude exceeds the largest single: the result is then
// the largest single with the source's sign.
TARNRUN_EXPORT int32_t kQ_shortibm_to_shortieee(float* ieee, const uint8_t* ibm_short);
// As kQ_ieee_to_shortibm of the widened single.
TARNRUN_EXPORT int32_t kQ_shortieee_to_shortibm(uint8_t* ibm_short, const float* ieee);
}
