// Size-error tests before accumulator 2 is stored into a single, double or
// external floating-point item. Decimal values are compared exactly, digit
// by digit, with the exact decimal values of the limiting doubles; a test
// only reads accumulator 2 (the external test's rounding request is put
// back before it returns).
#include <math.h>
#include <string.h>
#include "gencode/acc_load_store.h"
#include "gencode/acc_primitives.h"
#include "gencode/float_form.h"
#include "gencode/item_formats.h"
#include "gencode_routines.h"

namespace {

// A limit as value = 0.d1 ... d40 x 10^e: the first 40 digits of its exact
// decimal value, and whether non-zero digits follow them.
struct decimal_limit {
    int e;
    const char* digits;
    bool more;
};
// The largest single, 3.4028234663852886e38 (0x47EFFFFFE0000000 as a double), exactly.
constexpr decimal_limit single_max{39, "3402823466385288598117041834845169254400", false};
// The smallest normal single, 2^-126.
constexpr decimal_limit single_min{-37, "1175494350822287507968736537222245677818", true};
// The largest double, 1.7976931348623157e308.
constexpr decimal_limit double_max{309, "1797693134862315708145274237317043567980", true};
// The smallest normal double, 2^-1022.
constexpr decimal_limit double_min{-307, "2225073858507201383090232717332404064219", true};

constexpr double single_max_double = 3.4028234663852886e38;

// -1, 0 or 1 as the magnitude of a (normalized, non-zero) is below, equal
// to or above the limit.
int compare_with(const dec_acc* a, const decimal_limit& l)
{
    const int e = int(a->exponent) - int(acc_exponent_bias);
    if (e != l.e)
        return e < l.e ? -1 : 1;
    for (int k = 1; k <= acc_digit_count_max; ++k) {
        const unsigned d = acc_digit(a, k), want = unsigned(l.digits[k - 1] - '0');
        if (d != want)
            return d < want ? -1 : 1;
    }
    return l.more ? -1 : 0;
}

// Accumulator 2 in normalized decimal form, or null when it is zero.
const dec_acc* normalized(const dec_acc* a, dec_acc* copy)
{
    if ((a->kind & acc_mode_mask) == acc_mode_float) {
        *copy = *a;
        acc_normalize(copy);
        a = copy;
    }
    return a->exponent == 0 || acc_digit_count(a, acc_digit_count_max) == 0 ? nullptr : a;
}

bool fits_between(const dec_acc* a, const decimal_limit& low, const decimal_limit& high, dec_acc* copy)
{
    const dec_acc* v = normalized(a, copy);
    return v == nullptr || (compare_with(v, low) >= 0 && compare_with(v, high) <= 0);
}

uint32_t size_error(char* ebp)
{
    *gen_frame_of(ebp)->size_error_flag |= 0x01;
    return 1;
}

uint32_t fits_single(char* ebp)
{
    arith_work_area* w = work_area_of(ebp);
    const dec_acc* a = &w->acc2;
    if (a->status != 0)
        return size_error(ebp);
    if (acc_is_floating(a)) {
        const double v = float_form_value(a);
        return isfinite(v) && fabs(v) <= single_max_double ? 0 : size_error(ebp);
    }
    dec_acc copy;
    return fits_between(a, single_min, single_max, &copy) ? 0 : size_error(ebp);
}

uint32_t fits_double(char* ebp)
{
    arith_work_area* w = work_area_of(ebp);
    const dec_acc* a = &w->acc2;
    if (a->status != 0)
        return size_error(ebp);
    if (acc_is_floating(a))
        return isfinite(float_form_value(a)) ? 0 : size_error(ebp);
    dec_acc copy;
    return fits_between(a, double_min, double_max, &copy) ? 0 : size_error(ebp);
}

// Whether a fits an external floating item of n mantissa digits, k exponent
// digits and alignment s: the exponent shown, x = e - n - s + 20, must lie
// in -(10^k - 1) .. 10^k - 1 once the value is rounded to n digits.
bool fits_exponent(arith_work_area* w, const dec_acc* a, int n, int k, int s)
{
    dec_acc copy;
    const dec_acc* v = normalized(a, &copy);
    if (v == nullptr)
        return true;
    int64_t limit = 1;
    for (int i = 0; i < k; ++i)
        limit *= 10;
    limit -= 1;
    const int64_t x = int64_t(v->exponent) - acc_exponent_bias - n - s + 20;
    if (x > limit || x < -limit - 1)
        return false;
    if (x != limit && x != -limit - 1)
        return true;
    // At either edge the rounding to n digits decides: a carry raises the
    // exponent shown by one.
    const bool carry = acc_round(v, &w->compare, v->kind, 20, n) == 1;
    return x == limit ? !carry : carry;
}

} // namespace

uint32_t tmc_a901(char* ebp) { return fits_single(ebp); }
GENCODE_EXPORTS_tmc_a901
uint32_t tmc_a902(char* ebp) { return fits_single(ebp); }
uint32_t tmc_b001(char* ebp) { return fits_double(ebp); }
GENCODE_EXPORTS_tmc_b001
uint32_t tmc_b002(char* ebp) { return fits_double(ebp); }

uint32_t tmc_b101(uint32_t ecx, uint32_t edx, char* ebp)
{
    arith_work_area* w = work_area_of(ebp);
    dec_acc* a = &w->acc2;
    const uint8_t saved_kind = a->kind;
    a->kind |= acc_kind_round;
    const int n = int(ecx & 0x3F), k = int((ecx >> 6) & 0x3FF), s = int(int32_t(edx));
    const bool floating = acc_is_floating(a);
    bool fits;
    if (a->status != 0 || (floating && !isfinite(float_form_value(a)))) {
        fits = false;   // an infinity or NaN has no digits to show
    } else if (k >= 3) {
        fits = true;    // three exponent digits hold any exponent an accumulator has
    } else if (floating) {
        dec_acc d;
        float_form_to_decimal(a, &d);
        fits = fits_exponent(w, &d, n, k, s);
    } else {
        fits = fits_exponent(w, a, n, k, s);
    }
    a->kind = saved_kind;
    return fits ? 0 : size_error(ebp);
}
GENCODE_EXPORTS_tmc_b101
