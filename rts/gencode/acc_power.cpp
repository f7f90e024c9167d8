// Exponentiation of the accumulators: accumulator 2 := accumulator 2 **
// accumulator 1. Integral exponents and exponents with a short binary
// fraction stay decimal (square-and-multiply, one square root per fraction
// place); the others go through the logarithm and the exponential in the
// working precision and are rounded to the digits the exponential is good to.
#include <math.h>
#include <string.h>
#include "gencode/acc_add_compare.h"
#include "gencode/acc_bcd.h"
#include "gencode/acc_class_word.h"
#include "gencode/acc_load_store.h"
#include "gencode/acc_multiply_divide.h"
#include "gencode/acc_power.h"
#include "gencode/acc_primitives.h"
#include "gencode/extended_binary.h"
#include "gencode/float_form.h"
#include "gencode/item_formats.h"
#include "gencode_routines.h"

namespace {

constexpr uint32_t class_stops = 0xFF8000;       // invalid, infinite or a status bit
constexpr uint32_t class_value_bits = 0xF80;     // a magnitude or a fraction
constexpr uint8_t status_stops_exact_path = 0xFC;

bool is_decimal_mode(uint32_t mode) { return (mode & acc_mode_mask) != 0; }

uint32_t answer(const dec_acc* a) { return a->status; }

// Accumulator 2 := +-1 in the mode's form, its status kept.
void set_one(dec_acc* a, uint32_t mode, bool negative)
{
    const uint8_t status = a->status;
    if (is_decimal_mode(mode)) {
        acc_set_one(a, mode & ~uint32_t{acc_kind_negative} & 0xFF);
        a->status = status;
        if (negative)
            a->kind |= acc_kind_negative;
        return;
    }
    float_form_set(a, negative ? -1.0 : 1.0, float_precision_converted, status);
}

// product := product x by, through the frame's accumulators.
void multiply_into(char* fp, dec_acc* product, const dec_acc& by, uint32_t mode)
{
    arith_work_area* w = work_area_of(fp);
    w->acc2 = *product;
    w->acc1 = by;
    acc_multiply(fp, mode);
    *product = w->acc2;
}

void root_of(char* fp, dec_acc* value, uint32_t mode)
{
    arith_work_area* w = work_area_of(fp);
    w->acc2 = *value;
    acc_square_root(fp, mode);
    *value = w->acc2;
}

// The exponent's binary form, when it is short enough for the exact path:
// integer part and fraction bits (bit 1 the halves, bit 2 the quarters ...).
struct short_exponent {
    uint32_t integer;
    uint32_t fraction;
    int fraction_places;
};

// Bit k of the mantissa, 0 the least significant: bit k % 14 of limb k / 14.
unsigned mantissa_bit(const xfp_value& x, int k)
{
    const int limb = k / 14;
    return (x.words[limb / 2] >> ((limb % 2 ? 16 : 0) + k % 14)) & 1;
}

// y = 0.m x 2^e with its lowest set bit at position b from the top: exact
// when e <= 32 and 7 b - 6 e <= 32 (the root and multiplication work allowed).
bool exact_exponent(const xfp_value& y, short_exponent* out)
{
    if (y.exponent == 0)
        return false;
    const int e = int(y.exponent) - int(xfp_bias);
    int lowest = 0;   // bits below the lowest set bit
    while (lowest < int(xfp_bits) && !mantissa_bit(y, lowest))
        ++lowest;
    const int b = int(xfp_bits) - lowest;
    if (e > 32 || 7 * b - 6 * e > 32)
        return false;
    // value = M x 2^(e - 140): the integer is the top e bits, then b - e fraction places.
    out->integer = 0;
    out->fraction = 0;
    out->fraction_places = b > e ? b - e : 0;
    for (int i = 1; i <= b; ++i) {
        const uint32_t bit_set = mantissa_bit(y, int(xfp_bits) - i);
        const int place = i - e;   // > 0: a fraction place
        if (place <= 0)
            out->integer |= bit_set << (e - i);
        else
            out->fraction |= bit_set << (place - 1);
    }
    return true;
}

// The same answer as exact_exponent for a decimal exponent |y| of at most
// eight significant digits, without the binary conversion: such a y is
// dyadic exactly when 5^(fraction digits) divides its digits, and a dyadic
// y converts to the binary format exactly, while a y that is not dyadic
// never rounds to a mantissa short enough for the exact path. False when
// y is not of that shape or not exact; the caller then converts.
bool short_decimal_exponent(const dec_acc* y, short_exponent* out)
{
    if ((y->kind & acc_mode_mask) == 0 || y->exponent == 0 || y->digits[0] | y->digits[1] | y->digits[2] | y->digits[3])
        return false;
    const uint32_t top = y->digits[acc_digit_words - 1];
    if (acc_bcd::has_non_digit(top))
        return false;
    const int digits = 8 - __builtin_ctz(top) / 4;
    static const uint32_t tens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    const uint32_t halves = acc_bcd::halves_in_binary(top);
    uint32_t n = ((halves >> 16) * 10000 + (halves & 0xFFFF)) / tens[8 - digits];
    const int scale = int(y->exponent) - int(acc_exponent_bias) - digits;   // |y| = n x 10^scale
    int places = 0;   // |y| = n / 2^places once the fives are divided out
    if (scale >= 0) {
        for (int i = 0; i < scale; ++i) {
            if (n > 0xFFFFFFFFu / 10)
                return false;
            n *= 10;
        }
    } else {
        for (int i = 0; i < -scale; ++i) {
            if (n % 5 != 0)
                return false;   // not dyadic: the general path
            n /= 5;
        }
        places = -scale;
    }
    const int zeros = __builtin_ctz(n) < places ? __builtin_ctz(n) : places;
    n >>= zeros;
    places -= zeros;
    const int bits = 32 - __builtin_clz(n);   // b, from the top bit to the lowest set one
    const int e = bits - places;
    if (e > 32 || 7 * bits - 6 * e > 32)
        return false;
    out->integer = places < 32 ? n >> places : 0;
    out->fraction = 0;
    out->fraction_places = places;
    for (int place = 1; place <= places; ++place)
        out->fraction |= ((n >> (places - place)) & 1) << (place - 1);
    return true;
}

// |x| ** (integer + fraction) by roots and square-and-multiply, truncating.
dec_acc exact_power(char* fp, const dec_acc& x, const short_exponent& y, uint32_t mode)
{
    dec_acc result;
    acc_set_one(&result, mode & ~uint32_t{acc_kind_negative} & 0xFF);
    dec_acc root = x;
    root.kind &= uint8_t(~acc_kind_negative);
    for (int place = 1; place <= y.fraction_places; ++place) {
        root_of(fp, &root, mode);
        if (root.status & status_stops_exact_path)
            return root;
        if (y.fraction & (1u << (place - 1)))
            multiply_into(fp, &result, root, mode);
        if (result.status & status_stops_exact_path)
            return result;
    }
    dec_acc square = x;
    square.kind &= uint8_t(~acc_kind_negative);
    for (uint32_t bits = y.integer; bits != 0; bits >>= 1) {
        if (bits & 1)
            multiply_into(fp, &result, square, mode);
        if (result.status & status_stops_exact_path)
            return result;
        if (bits > 1) {
            multiply_into(fp, &square, square, mode);
            if (square.status & status_stops_exact_path) {
                result.status |= square.status;
                result.exponent = square.exponent;
                return result;
            }
        }
    }
    return result;
}

// e^(y ln |x|) in the working precision, rounded to the digits it is good to.
void general_power(const dec_acc& x, const dec_acc& y, dec_acc* out, uint32_t mode)
{
    wide_value wx = wide_from_acc(&x);
    wx.negative = false;
    const wide_value z = wide_multiply(xfp_log_series(wx), wide_from_acc(&y));
    wide_value r;
    int digits = 0;
    const int cap = (mode & acc_mode_mask) == acc_mode_dec32 ? 32 : 39;
    const uint32_t code = xfp_exp(z, &r, cap, &digits);
    const uint32_t kind = mode & ~uint32_t{acc_kind_negative} & 0xFF;
    if (xfp_failed(code)) {
        const uint8_t status = out->status;
        acc_clear(out, kind);
        out->status = status;
        acc_set_checked_exponent(out, code == xfp_overflow ? 0x10000 : 0, mode);
        return;
    }
    wide_to_acc(r, out, kind, digits);
}

// The reciprocal of an overflowed power underflows, and of an underflowed one overflows.
void invert_range_condition(dec_acc* r)
{
    if (r->status & acc_status_overflow) {
        r->status = uint8_t((r->status & ~acc_status_overflow) | acc_status_underflow);
        r->exponent = 1;
    } else if (r->status & acc_status_underflow) {
        r->status = uint8_t((r->status & ~acc_status_underflow) | acc_status_overflow);
        r->exponent = acc_exponent_overflow;
    }
}

uint32_t floating_power(dec_acc* x, dec_acc* y)
{
    acc_to_float_form(x);
    acc_to_float_form(y);
    const uint32_t precision = float_form_precision(x) | float_form_precision(y) | 0x40;
    const double r = pow(float_form_value(x), float_form_value(y));
    float_form_set(x, r, precision, uint8_t(x->status | y->status));
    return answer(x);
}

// Whether x ** y is the root of x alone: y exactly +0.5 and x a positive
// decimal other than 0 and 1 with no status and no rounding request, the
// mode plain 39 or 32 digits.
// The exact path then takes the root and multiplies 1 by it, which changes
// nothing, and leaves accumulator 1 as y. Both accumulators normalized.
bool is_plain_root(const dec_acc* x, const dec_acc* y, uint32_t mode)
{
    const uint32_t* d = y->digits;
    if (y->exponent != acc_exponent_bias || d[4] != 0x50000000u || (d[0] | d[1] | d[2] | d[3]) != 0)
        return false;
    if ((mode != acc_mode_dec39 && mode != acc_mode_dec32) || (y->kind & acc_mode_mask) == 0 ||
        (y->kind & acc_kind_negative) != 0)
        return false;
    const uint32_t* e = x->digits;
    const bool x_one = x->exponent == acc_exponent_one && e[4] == 0x10000000u && (e[0] | e[1] | e[2] | e[3]) == 0;
    const uint32_t plain_kind = acc_mode_mask | acc_range_mask;   // not negative, no rounding requests
    return x->status == 0 && x->exponent != 0 && (x->kind & ~plain_kind) == 0 && !acc_is_floating(x) && !x_one;
}

} // namespace

uint32_t acc_power(char* fp, uint32_t mode)
{
    arith_work_area* w = work_area_of(fp);
    dec_acc* acc1 = &w->acc1;
    dec_acc* acc2 = &w->acc2;
    if (acc_merge_status(acc1, acc2))
        return answer(acc2);
    if (acc_is_fixed(acc1))
        acc_normalize(acc1);
    if (acc_is_fixed(acc2))
        acc_normalize(acc2);
    if (is_plain_root(acc2, acc1, mode)) {
        acc_square_root(fp, mode);
        return answer(acc2);
    }
    const uint32_t cy = intrinsic_acc_class(acc1);
    const uint32_t cx = intrinsic_acc_class(acc2);
    const bool y_negative = (cy & class_negative) != 0;
    if (((cx & class_value_bits) == 0 && ((cy & class_value_bits) == 0 || y_negative)) ||
        ((cx & class_negative) && (cy & class_fraction))) {
        acc2->status |= acc_status_invalid;
        return answer(acc2);
    }
    const uint32_t stops = (cx | cy) & class_stops;
    if (stops != 0) {
        // A not-a-number operand is status 0x01; infinity and the status bits shift down.
        acc2->status |= uint8_t(stops >> 16) | ((stops & class_invalid) ? acc_status_float_nan : 0);
        return answer(acc2);
    }
    const bool negative = (cy & class_odd) && (cx & class_negative);
    const bool y_is_one = (cy & class_one) == class_one && !y_negative;
    if ((cx & class_value_bits) == 0 || y_is_one)
        return answer(acc2);   // x = 0, or y = 1: the result is x
    if ((cy & class_value_bits) == 0 || (cx & class_one) == class_one) {
        set_one(acc2, mode, negative);
        return answer(acc2);
    }
    if (!is_decimal_mode(mode))
        return floating_power(acc2, acc1);

    short_exponent s;
    bool exact = short_decimal_exponent(acc1, &s);
    if (!exact) {
        xfp_value yx;
        dec_acc y_abs = *acc1;
        if (acc_is_floating(&y_abs))
            float_form_set(&y_abs, fabs(float_form_value(&y_abs)), float_form_precision(&y_abs), y_abs.status);
        else
            y_abs.kind &= uint8_t(~acc_kind_negative);
        const uint32_t code = xfp_from_acc(&yx, &y_abs);
        if (xfp_failed(code)) {
            acc2->status |= xfp_status_of(code);
            return answer(acc2);
        }
        exact = exact_exponent(yx, &s);
    }
    dec_acc x = *acc2;
    const dec_acc y = *acc1;
    dec_acc result = x;
    bool reciprocal = false;
    if (exact) {
        if (acc_is_floating(&x))
            float_form_to_decimal(&x, &x);   // the exact path multiplies decimals
        // The power behind a reciprocal is taken over the whole exponent
        // range: 10^100 lies past the standard range, 10^-100 inside it.
        // The division checks the range of the reciprocal.
        const uint32_t power_mode = y_negative ? mode & ~uint32_t{acc_range_mask} : mode;
        result = exact_power(fp, x, s, power_mode);
        result.status |= x.status;
        result.kind |= uint8_t(mode & acc_range_mask);
        if (y_negative && (result.status & status_stops_exact_path) == 0) {
            // 1 / r, to 39 (32) digits.
            w->acc1 = result;
            acc_set_one(acc2, mode & ~uint32_t{acc_kind_negative} & 0xFF);
            acc2->status = result.status;
            acc_divide_mode(fp, mode);
            result = *acc2;
            reciprocal = true;   // accumulator 1 keeps r
        } else if (y_negative) {
            invert_range_condition(&result);
        }
    } else {
        general_power(x, y, &result, mode);
    }
    *acc2 = result;
    if (!reciprocal)
        *acc1 = y;
    if (negative)
        acc2->kind |= acc_kind_negative;
    else
        acc2->kind &= uint8_t(~acc_kind_negative);
    return answer(acc2);
}

uint32_t tmc_4501(char* ebp)
{
    return acc_power(ebp, acc_mode_dec39);
}
GENCODE_EXPORTS_tmc_4501

uint32_t tmc_4505(char* ebp)
{
    return acc_power(ebp, acc_kind_floating);
}
GENCODE_EXPORTS_tmc_4505
