// Square roots of accumulator 2: the decimal root digit by digit through
// base-10000 limbs, exact and truncated to 39 (32) digits; the floating
// form's root in double precision.
#include <math.h>
#include <string.h>
#include "gencode/acc_add_compare.h"
#include "gencode/acc_bcd.h"
#include "gencode/acc_load_store.h"
#include "gencode/acc_power.h"
#include "gencode/acc_primitives.h"
#include "gencode/float_form.h"
#include "gencode/item_formats.h"
#include "gencode_routines.h"

namespace {

enum : int { base = 10000, root_limbs = 10, radicand_limbs = 2 * root_limbs, big_limbs = root_limbs + 3 };

// ---- digit by digit, for radicands with non-digit nibbles -------------------

// A non-negative integer in base-10000 limbs, least significant first.
struct big10k {
    int32_t l[big_limbs];
};

// a := a x m + add (m, add below 2^15; a's limbs below 10000, so every
// product and carry fits in 32 bits).
void mul_add(big10k& a, int32_t m, int32_t add)
{
    int32_t carry = add;
    for (int32_t& x : a.l) {
        const int32_t t = x * m + carry;
        x = t % base;
        carry = t / base;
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

// root := the root of the radicand (20 limbs, most significant first, any
// of them above 9999), 10 limbs least significant first, each limb the
// largest below 10000 that fits, found bit by bit.
void integer_root_any(const uint16_t* radicand, uint16_t* root_out)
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

// ---- limb by limb, for radicands of decimal digits ------------------------

// floor(sqrt(v)) for v below 10^16: the double's root, corrected.
uint32_t root_of_64(uint64_t v)
{
    uint64_t r = static_cast<uint64_t>(sqrt(static_cast<double>(v)));
    while (r * r > v)
        --r;
    while ((r + 1) * (r + 1) <= v)
        ++r;
    return static_cast<uint32_t>(r);
}

// A limb position of the remainder, with the carry from the position below
// (any sign, |v| below 3 x 10^8): the limb (0-9999) kept and the carry passed up.
inline int32_t settle(int32_t& limb, int32_t v)
{
    // Shifted by 2^15 x 10000 so that the division is of a non-negative value.
    const uint32_t shifted = static_cast<uint32_t>(v + (int32_t{1} << 15) * base);
    const uint32_t q = shifted / base;
    limb = static_cast<int32_t>(shifted - q * base);
    return static_cast<int32_t>(q) - (int32_t{1} << 15);
}

// root := floor(sqrt(radicand)) for a radicand of 20 limbs of 0-9999, most
// significant first, whose top limb is at least 100; 10 limbs, most
// significant first. The first two come from the top 16 digits in 64 bits;
// each later limb d is estimated from the leading limbs of the remainder R
// and of 2 x root (never too small), and lowered while R - (2 x root x
// 10000 + d) x d is negative. R is kept in place of the radicand's limbs:
// at step k its value is r[0 .. 2k + 1], the limbs above k - 1 all zero.
void integer_root(const int32_t* radicand, int32_t* root)
{
    constexpr double limb_scale = base;
    for (int i = 0; i < root_limbs; ++i)
        root[i] = 0;
    int32_t r[radicand_limbs];
    for (int i = 0; i < radicand_limbs; ++i)
        r[i] = radicand[i];
    const uint64_t top = ((uint64_t{uint32_t(r[0]) * base + uint32_t(r[1])}) * (base * base)) +
                         uint32_t(r[2]) * base + uint32_t(r[3]);
    const uint32_t first = root_of_64(top);   // at least 10^7
    root[0] = static_cast<int32_t>(first / base);
    root[1] = static_cast<int32_t>(first % base);
    const uint32_t rest = static_cast<uint32_t>(top - uint64_t{first} * first);   // below 2 x 10^8 + 1
    r[0] = r[1] = 0;
    r[2] = static_cast<int32_t>(rest / base);
    r[3] = static_cast<int32_t>(rest % base);
    for (int k = 2; k < root_limbs; ++k) {
        // In units of limb position k + 1, where 2 x root[0] x d lands; the
        // estimate is within 10^-6 of R / (2 x root x 10000).
        const double x = (double(r[k - 1]) * limb_scale + r[k]) * limb_scale + r[k + 1] + r[k + 2] / limb_scale;
        const double y = 2 * (root[0] + (root[1] + root[2] / limb_scale) / limb_scale);
        int32_t d = static_cast<int32_t>(x / y + 1e-5);
        if (d > base - 1)
            d = base - 1;
        // R -= (2 x root x 10000 + d) x d, from the lowest position up.
        int32_t carry = settle(r[2 * k + 1], r[2 * k + 1] - d * d);
        for (int j = k - 1; j >= 0; --j)
            carry = settle(r[k + 1 + j], r[k + 1 + j] - 2 * root[j] * d + carry);
        carry = settle(r[k], r[k] + carry);
        r[k - 1] += carry;
        while (r[k - 1] < 0) {
            // d was too large: R += (2 x root x 10000 + 2d - 1), d lowered by one.
            --d;
            carry = settle(r[2 * k + 1], r[2 * k + 1] + 2 * d + 1);
            for (int j = k - 1; j >= 0; --j)
                carry = settle(r[k + 1 + j], r[k + 1 + j] + 2 * root[j] + carry);
            carry = settle(r[k], r[k] + carry);
            r[k - 1] += carry;
        }
        root[k] = d;
    }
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
    bool digits_only = true;
    for (uint32_t w : a->digits)
        digits_only = digits_only && !acc_bcd::has_non_digit(w);
    uint16_t root[root_limbs];
    if (digits_only) {
        // The radicand's limbs from the digit words, one digit lower when p is odd.
        uint32_t words[acc_digit_words + 1];
        words[acc_digit_words] = a->digits[acc_digit_words - 1];
        for (int i = acc_digit_words - 1; i >= 0; --i)
            words[i] = a->digits[i];
        if (odd) {
            words[acc_digit_words] = a->digits[acc_digit_words - 1] >> 4;
            for (int i = acc_digit_words - 1; i > 0; --i)
                words[i] = a->digits[i] << 28 | a->digits[i - 1] >> 4;
            words[0] = a->digits[0] << 28;
        } else {
            for (int i = acc_digit_words; i > 0; --i)
                words[i] = a->digits[i - 1];
            words[0] = 0;
        }
        int32_t radicand[radicand_limbs] = {};
        for (int i = 0; i <= acc_digit_words; ++i) {
            const uint32_t halves = acc_bcd::halves_in_binary(words[acc_digit_words - i]);
            radicand[2 * i] = static_cast<int32_t>(halves >> 16);
            radicand[2 * i + 1] = static_cast<int32_t>(halves & 0xFFFF);
        }
        int32_t limbs[root_limbs];
        integer_root(radicand, limbs);
        for (int i = 0; i < root_limbs; ++i)
            root[i] = static_cast<uint16_t>(limbs[root_limbs - 1 - i]);
    } else {
        uint8_t digits[2 * acc_digit_count_max] = {};
        for (int i = 1; i <= acc_digit_count_max; ++i)
            digits[i - 1 + (odd ? 1 : 0)] = uint8_t(acc_digit(a, i));
        uint16_t radicand[radicand_limbs];
        for (int j = 0; j < radicand_limbs; ++j) {
            const uint8_t* g = digits + 4 * j;
            radicand[j] = uint16_t(((g[0] * 10 + g[1]) * 10 + g[2]) * 10 + g[3]);
        }
        integer_root_any(radicand, root);
    }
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
