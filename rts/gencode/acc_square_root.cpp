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

// ---- limb by limb in base 10^8, for radicands of decimal digits -----------

enum : uint32_t { big_base = 100000000 };
enum : int { root_words = 5, radicand_words = 2 * root_words };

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

// v / 10^8 and v % 10^8 for v below 10^8 x 2^32, in one 64/32 division.
inline uint32_t divide_by_base(uint64_t v, uint32_t& remainder)
{
#if defined(__i386__)
    uint32_t q;
    __asm__("divl %4" : "=a"(q), "=d"(remainder) : "a"(uint32_t(v)), "d"(uint32_t(v >> 32)), "rm"(uint32_t{big_base}));
    return q;
#else
    remainder = uint32_t(v % big_base);
    return uint32_t(v / big_base);
#endif
}

// A limb position of the remainder with the carry from the position below
// (any sign, |v| below 5 x 10^16): the limb (0 .. 10^8 - 1) kept and the
// carry passed up. Shifted by 2^29 x 10^8 so that the division is of a
// non-negative value below 10^8 x 2^32.
constexpr int64_t settle_offset = int64_t{1} << 29;
inline int32_t settle(uint32_t& limb, int64_t v)
{
    return int32_t(divide_by_base(uint64_t(v + settle_offset * big_base), limb)) - int32_t(settle_offset);
}

// limb := limb - m x d - borrow, the limb's new borrow returned: for the
// dividend m x d + borrow + (10^8 - 1 - limb), never negative, the quotient
// is the borrow and 10^8 - 1 - the remainder the limb.
inline uint32_t take(uint32_t& limb, uint32_t borrow, uint32_t m, uint32_t d)
{
    const uint32_t add = borrow + (big_base - 1 - limb);   // below 2^31
    uint32_t out, rest;
#if defined(__i386__)
    // One 32 x 32 multiplication, then the 64/32 division (the quotient is below 2^32).
    __asm__("mull %3\n\taddl %4, %%eax\n\tadcl $0, %%edx\n\tdivl %5"
            : "=a"(out), "=&d"(rest)
            : "0"(m), "rm"(d), "r"(add), "rm"(uint32_t{big_base})
            : "cc");
#else
    out = divide_by_base(uint64_t{m} * d + add, rest);
#endif
    limb = big_base - 1 - rest;
    return out;
}

constexpr double limb_scale = big_base;

// Step k: root limb k from R = r[0 .. 2k + 1] and root limbs 0 .. k - 1.
template <int k>
inline __attribute__((always_inline)) void root_step(uint32_t* r, uint32_t* root)
{
    // In units of limb position k + 1, where 2 x root[0] x d lands. Every
    // limb is below 2^31: converted as signed, in one instruction.
    const double x = (double(int32_t(r[k - 1])) * limb_scale + int32_t(r[k])) * limb_scale + int32_t(r[k + 1]) +
                     int32_t(r[k + 2]) / limb_scale;
    const double y = int32_t(root[0]) + (int32_t(root[1]) + int32_t(root[2]) / limb_scale) / limb_scale;
    // At k = 1 d^2 lands just below 2 x root x d, so the estimate solves
    // d^2 / 10^8 + 2 x root x d = R; later d^2 falls below its precision.
    const double estimate = k == 1 ? x / (y + sqrt(y * y + x / limb_scale)) : x / (2 * y);
    const double raised = estimate + 1e-6;
    uint32_t d = raised >= big_base - 1 ? big_base - 1 : uint32_t(int32_t(raised));   // a 32-bit conversion
    // R -= (2 x root x 10^8 + d) x d, from the lowest position up.
    uint32_t borrow = take(r[2 * k + 1], 0, d, d);
#pragma GCC unroll 8
    for (int j = k - 1; j >= 0; --j)
        borrow = take(r[k + 1 + j], borrow, 2 * root[j], d);
    borrow = take(r[k], borrow, 0, 0);
    r[k - 1] -= borrow;
    while (int32_t(r[k - 1]) < 0) {
        // d was too large: R += 2 x root x 10^8 + 2d - 1, d lowered by one.
        --d;
        int32_t back = settle(r[2 * k + 1], int64_t{r[2 * k + 1]} + 2 * int64_t{d} + 1);
        for (int j = k - 1; j >= 0; --j)
            back = settle(r[k + 1 + j], int64_t{r[k + 1 + j]} + 2 * int64_t{root[j]} + back);
        back = settle(r[k], int64_t{r[k]} + back);
        r[k - 1] += uint32_t(back);
    }
    root[k] = d;
}

// root := floor(sqrt(radicand)) for a radicand of 10 limbs of 0 .. 10^8 - 1,
// most significant first, whose top limb is at least 10^6; 5 limbs, most
// significant first, the first at least 10^7. The first limb comes from
// the top 16 digits in 64 bits; each later limb d is estimated from the
// leading limbs of the remainder R and of the root (never too small) and
// lowered while R - (2 x root x 10^8 + d) x d is negative. R is kept in
// place of the radicand's limbs: at step k its value is r[0 .. 2k + 1],
// the limbs above k - 1 all zero. `steps` limbs are found (4 or 5).
void integer_root(uint32_t* r, uint32_t* root, int steps)
{
    const uint64_t top = uint64_t{r[0]} * big_base + r[1];
    root[0] = root_of_64(top);
    root[1] = root[2] = 0;
    const uint32_t rest = uint32_t(top - uint64_t{root[0]} * root[0]);   // at most 2 x 10^8
    r[0] = rest / big_base;
    r[1] = rest % big_base;
    root_step<1>(r, root);
    root_step<2>(r, root);
    root_step<3>(r, root);
    if (steps > 4)
        root_step<4>(r, root);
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
    // The radicand's 4-digit limbs, least significant first, from the digit
    // words taken one digit lower when p is odd (digit 40 then the top
    // digit of a sixth limb); all of them decimal digits, or the digit-by-digit path.
    uint32_t shifted[acc_digit_words];
    const uint32_t* w = a->digits;
    uint32_t below = 0;
    if (odd) {
        for (int i = 0; i < acc_digit_words - 1; ++i)
            shifted[i] = w[i] >> 4 | w[i + 1] << 28;
        shifted[acc_digit_words - 1] = w[acc_digit_words - 1] >> 4;
        below = w[0] & 0xF;
        w = shifted;
    }
    uint16_t limbs4[2 * acc_digit_words];
    if (below <= 9 && acc_bcd::fraction_limbs(w, limbs4)) {
        uint32_t r[radicand_words] = {};
        for (int i = 0; i < acc_digit_words; ++i)
            r[i] = uint32_t{limbs4[2 * acc_digit_words - 1 - 2 * i]} * 10000 + limbs4[2 * acc_digit_words - 2 - 2 * i];
        r[acc_digit_words] = below * (big_base / 10);
        // 32 digits need four limbs of the root.
        const bool short_root = (mode & acc_mode_mask) == acc_mode_dec32;
        uint32_t root[root_words] = {};
        integer_root(r, root, short_root ? root_words - 1 : root_words);
        for (int i = 0; i < acc_digit_words; ++i) {
            const uint32_t high = root[i] / 10000;
            limbs4[2 * acc_digit_words - 1 - 2 * i] = uint16_t(high);
            limbs4[2 * acc_digit_words - 2 - 2 * i] = uint16_t(root[i] - high * 10000);
        }
        acc_bcd::limbs_fraction(limbs4, a->digits);
    } else {
        uint16_t root[root_limbs];
        uint8_t digits[2 * acc_digit_count_max] = {};
        for (int i = 1; i <= acc_digit_count_max; ++i)
            digits[i - 1 + (odd ? 1 : 0)] = uint8_t(acc_digit(a, i));
        uint16_t radicand[radicand_limbs];
        for (int j = 0; j < radicand_limbs; ++j) {
            const uint8_t* g = digits + 4 * j;
            radicand[j] = uint16_t(((g[0] * 10 + g[1]) * 10 + g[2]) * 10 + g[3]);
        }
        integer_root_any(radicand, root);
        acc_from_base10000(a, root, root_limbs);
    }
    a->exponent = uint16_t((int(a->exponent) + int(acc_exponent_one)) / 2);
    acc_clear_precision(a, mode);
    a->kind = uint8_t(kind);
    return a->status;
}

uint32_t tmc_4506(char* ebp)
{
    return acc_float_square_root(ebp);
}
