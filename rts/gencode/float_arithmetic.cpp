// Arithmetic on accumulators in floating form: addition, subtraction and
// comparison with a tolerance by precision code, multiplication, division,
// scaling by powers of ten, and the size-error test. The double's sign is
// the value's sign; every result keeps the kind's sign bit equal to it.
#include <math.h>
#include <string.h>
#include "gencode/acc_add_compare.h"
#include "gencode/float_big_integer.h"
#include "gencode/float_form.h"

namespace {

#include "gencode/float_powers_of_ten.inc"

constexpr int exact_power_max = 22;          // 10^22 is the largest exact power of ten
constexpr int scale_beyond_doubles = 700;    // 10^700 carries any double past the range
constexpr double single_tolerance = 1.192e-7;
constexpr double double_tolerance = 8.882e-16;
constexpr uint32_t precision_summed = 0x20, precision_multiplied = 0x40;
constexpr uint32_t compare_floating_forms = 0x68;

double exact_power(int n)
{
    double p;
    memcpy(&p, &float_power_of_ten_bits[n], sizeof p);
    return p;
}

bool within(double c, double a, double tolerance) { return fabs(c) <= fabs(a) * tolerance; }

// Whether a difference c = accumulator 2 - a counts as zero for the two
// precision codes (p1 of accumulator 1, p2 of accumulator 2).
bool counts_as_equal(double c, double a, uint32_t p1, uint32_t p2, uint32_t mode)
{
    if ((mode & 0xFF) == compare_floating_forms) {
        if (p1 == float_precision_single || p2 == float_precision_single)
            return within(c, a, single_tolerance);
        return false;
    }
    if (p1 == p2 && (p1 & 0x70) == 0)
        return false;
    if ((p1 | p2) & float_precision_single)
        return within(c, a, single_tolerance);
    return within(c, a, double_tolerance);
}

// Converts a decimal accumulator 2 in place and accumulator 1 into other;
// true when the merged status stops the arithmetic.
bool both_floating(const dec_acc* acc1, dec_acc* other, dec_acc* acc2)
{
    *other = *acc1;
    acc_to_float_form(other);
    acc_to_float_form(acc2);
    return acc_merge_status(other, acc2);
}

// v x 10^n (n > 0) or v / 10^-n to the nearest double, exactly.
big_double_conversion scaled_exactly(double v, int n, double* out)
{
    int e;
    const double f = frexp(fabs(v), &e);
    const uint64_t m = uint64_t(ldexp(f, 53));   // |v| = m x 2^(e - 53)
    const int p = e - 53;
    big x;
    big_set(x, m);
    double magnitude = 0;
    big_double_conversion r;
    if (n > 0) {
        big_mul_power(x, 5, n);   // 10^n = 5^n x 2^n
        r = big_to_double(x, p + n, false, &magnitude);
    } else {
        big den;
        big_set(den, 1);
        big_mul_power(den, 5, -n);
        const int s = big_bits(den) - big_bits(x) + 56;   // a quotient of 56 or 57 bits
        big_shift_left(x, s);
        big q;
        big_set(q, big_divide(x, den));
        r = big_to_double(q, p + n - s, !big_is_zero(x), &magnitude);
    }
    *out = signbit(v) ? -magnitude : magnitude;
    return r;
}

} // namespace

int acc_float_add(dec_acc* acc1, dec_acc* acc2, uint32_t mode)
{
    dec_acc one;
    if (both_floating(acc1, &one, acc2))
        return 0;
    const double a = float_form_value(&one);
    const uint32_t p1 = float_form_precision(&one), p2 = float_form_precision(acc2);
    float_form_set_precision(acc2, p1 | p2 | precision_summed);
    if ((mode & acc_kind_negative) == 0) {
        float_form_put(acc2, float_form_value(acc2) + a);
        return 0;
    }
    const double c = float_form_value(acc2) - a;
    float_form_put(acc2, c);
    if (c == 0 || counts_as_equal(c, a, p1, p2, mode))
        return 0;
    return c > 0 ? 1 : -1;   // a NaN compares low
}

void acc_float_multiply(arith_work_area* w)
{
    if (both_floating(&w->acc1, &w->scratch, &w->acc2))
        return;
    float_form_set_precision(&w->acc2, float_form_precision(&w->acc2) | float_form_precision(&w->scratch) |
                                           precision_multiplied);
    float_form_put(&w->acc2, float_form_value(&w->acc2) * float_form_value(&w->scratch));
}

uint32_t acc_float_divide(arith_work_area* w)
{
    if (both_floating(&w->acc1, &w->scratch, &w->acc2))
        return 0;
    const double divisor = float_form_value(&w->scratch);
    if (divisor == 0) {
        w->acc2.status |= acc_status_divide_by_zero;
        return 1;
    }
    float_form_set_precision(&w->acc2, float_form_precision(&w->acc2) | float_form_precision(&w->scratch) |
                                           precision_multiplied);
    float_form_put(&w->acc2, float_form_value(&w->acc2) / divisor);
    return 0;
}

uint32_t acc_float_scale(dec_acc* a, uint32_t n, bool up)
{
    double v = float_form_value(a);
    if (n <= uint32_t(exact_power_max)) {
        v = up ? v * exact_power(int(n)) : v / exact_power(int(n));
    } else if (isnan(v)) {
        a->status |= acc_status_float_nan;
    } else if (isinf(v)) {
        a->status |= acc_status_overflow;
    } else if (v != 0) {
        big_double_conversion r = big_too_large;
        if (n <= uint32_t(scale_beyond_doubles))
            r = scaled_exactly(v, up ? int(n) : -int(n), &v);
        else if (!up)
            r = big_too_small;
        if (r == big_too_large) {
            v = copysign(INFINITY, v);
            a->status |= acc_status_overflow;
        } else if (r == big_too_small) {
            v = copysign(0.0, v);
            a->status |= acc_status_underflow;
        }
    }
    float_form_put(a, v);
    return uint32_t(a->kind) | uint32_t(a->status) << 8;
}

bool float_size_error(const dec_acc* a, int c, int b)
{
    const double v = float_form_value(a);
    if (!isfinite(v) || fabs(v) >= 1.001e38)
        return true;
    if (fabs(v) <= 9.49e-38)
        return false;
    float_decimal f;
    float_to_decimal(v, float_form_precision(a), &f);
    // The value in units of the item's last place, as the store makes it:
    // f.integer x 10^e, truncated or rounded.
    uint64_t x = f.integer;
    const int e = f.exponent + 20 - b;
    int digits = 0;
    if (e < 0) {
        if (e < -19)
            return false;   // below the item's last place, even rounded
        uint64_t unit = 1;
        for (int i = 0; i < -e; ++i)
            unit *= 10;
        if (a->kind & acc_kind_round)
            x += unit / 2;
        x /= unit;
    } else {
        digits = e;
    }
    // x's decimal digits, counted against the powers of ten.
    int x_digits = 0;
    for (uint64_t p = 1; x_digits < 20 && x >= p; p *= 10)
        ++x_digits;
    digits += x_digits;
    return digits > 38 - c - b;   // more than the item's 18 - c integer digits
}
