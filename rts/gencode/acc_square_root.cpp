// Square roots of accumulator 2: the decimal root digit by digit through
// base-10000 limbs, exact and truncated to 39 (32) digits; the floating
// form's root in double precision.
#include <math.h>
#include <string.h>
#include "gencode/acc_add_compare.h"
#include "gencode/acc_load_store.h"
#include "gencode/acc_power.h"
#include "gencode/acc_primitives.h"
#include "gencode/float_form.h"
#include "gencode/item_formats.h"
#include "gencode_routines.h"

namespace {

enum : int { base = 10000, root_limbs = 10, radicand_limbs = 2 * root_limbs, big_limbs = root_limbs + 3 };

// A non-negative integer in base-10000 limbs, least significant first.
struct big10k {
    int32_t l[big_limbs];
};

// a := a x m + add (m, add below 2^17).
void mul_add(big10k& a, int32_t m, int32_t add)
{
    int32_t carry = add;
    for (int32_t& x : a.l) {
        const int64_t t = int64_t(x) * m + carry;
        x = int32_t(t % base);
        carry = int32_t(t / base);
    }
}

int compare(const big10k& a, const big10k& b)
{
    for (int i = big_limbs - 1; i >= 0; --i) {
        if (a.l[i] != b.l[i])
            return a.l[i] < b.l[i] ? -1 : 1;
    }
    return 0;
}

void subtract(big10k& a, const big10k& b)
{
    int32_t borrow = 0;
    for (int i = 0; i < big_limbs; ++i) {
        int32_t d = a.l[i] - b.l[i] - borrow;
        borrow = d < 0 ? 1 : 0;
        a.l[i] = d + borrow * base;
    }
}

bool is_zero(const big10k& a)
{
    for (int32_t x : a.l) {
        if (x != 0)
            return false;
    }
    return true;
}

// (2 x root x 10000 + d) x d, the amount a root limb d takes from the remainder.
big10k trial(const big10k& root, int32_t d)
{
    big10k t = root;
    mul_add(t, 2 * base, d);
    mul_add(t, d, 0);
    return t;
}

// root := floor(sqrt(radicand)), 20 limbs most significant first, giving 10
// limbs least significant first. Each limb is found bit by bit.
void integer_root(const uint16_t* radicand, uint16_t* root_out)
{
    big10k rem{}, root{};
    for (int k = 0; k < root_limbs; ++k) {
        mul_add(rem, base, radicand[2 * k]);
        mul_add(rem, base, radicand[2 * k + 1]);
        int32_t d = 0;
        for (int32_t b = 8192; b >= 1; b >>= 1) {
            if (d + b < base && compare(trial(root, d + b), rem) <= 0)
                d += b;
        }
        subtract(rem, trial(root, d));
        mul_add(root, base, d);
        bool rest_zero = is_zero(rem);
        for (int j = 2 * k + 2; j < radicand_limbs && rest_zero; ++j)
            rest_zero = radicand[j] == 0;
        if (rest_zero) {   // exact: the lower limbs are zeros
            for (int j = k + 1; j < root_limbs; ++j)
                mul_add(root, base, 0);
            break;
        }
    }
    for (int i = 0; i < root_limbs; ++i)
        root_out[i] = uint16_t(root.l[i]);
}

} // namespace

uint32_t acc_float_square_root(char* fp)
{
    dec_acc* a = &work_area_of(fp)->acc2;
    acc_to_float_form(a);
    const double v = float_form_value(a);
    if (v < 0) {
        a->status |= acc_status_invalid;
        return uint32_t(a->kind) | uint32_t(a->status) << 8;
    }
    return float_form_set(a, sqrt(v), float_form_precision(a), a->status) & 0xFFFF;
}

uint32_t acc_square_root(char* fp, uint32_t mode)
{
    dec_acc* a = &work_area_of(fp)->acc2;
    if ((mode & acc_mode_mask) == 0 || acc_is_floating(a))
        return acc_float_square_root(fp);
    if (acc_is_fixed(a))
        acc_normalize(a);
    if (a->status & acc_status_stops_arithmetic)
        return a->status;
    const uint32_t kind = mode & ~uint32_t{acc_kind_negative} & 0xFF;
    if (a->exponent == 0) {   // the root of zero (either sign) is zero
        a->kind = uint8_t(kind);
        return a->status;
    }
    if (acc_negative(a)) {
        a->status |= acc_status_invalid;
        return a->status;
    }
    // value = 0.D x 10^p. With p even, root = sqrt(0.D) x 10^(p/2); with p
    // odd the fraction is taken one digit lower. The root's 40 digits are
    // isqrt(D x 10^40), or isqrt(D x 10^39): digits 1-40 of an 80-digit radicand.
    const int p = int(a->exponent) - int(acc_exponent_bias);
    const bool odd = (p & 1) != 0;
    uint8_t digits[2 * acc_digit_count_max] = {};
    for (int i = 1; i <= acc_digit_count_max; ++i)
        digits[i - 1 + (odd ? 1 : 0)] = uint8_t(acc_digit(a, i));
    uint16_t radicand[radicand_limbs];
    for (int j = 0; j < radicand_limbs; ++j) {
        const uint8_t* g = digits + 4 * j;
        radicand[j] = uint16_t(((g[0] * 10 + g[1]) * 10 + g[2]) * 10 + g[3]);
    }
    uint16_t root[root_limbs];
    integer_root(radicand, root);
    acc_from_base10000(a, root, root_limbs);
    a->exponent = uint16_t((int(a->exponent) + int(acc_exponent_one)) / 2);
    acc_clear_precision(a, mode);
    a->kind = uint8_t(kind);
    return a->status;
}

uint32_t tmc_4506(char* ebp)
{
    return acc_float_square_root(ebp);
}
