// Division of the decimal accumulators to a number of quotient digits,
// truncated.
#include <emmintrin.h>
#include "gencode/acc_add_compare.h"
#include "gencode/acc_bcd.h"
#include "gencode/acc_load_store.h"
#include "gencode/acc_multiply_divide.h"
#include "gencode/acc_primitives.h"
#include "gencode/item_formats.h"
#include "gencode_routines.h"

namespace {

enum : int { limbs = 10, max_quotient_digits = 39 };

// Quotient limbs of the dividend fraction by the divisor fraction (dividend
// smaller, divisor's top limb at least 5000), most significant first. False,
// with nothing written, when non-digit nibbles leave the divisor's top limb
// zero: no quotient can be formed.
bool long_division(const dec_acc* dividend, const dec_acc* divisor, uint16_t* quotient, int n)
{
    uint16_t lsf[limbs];
    // Most significant limb first from here on.
    int32_t d[limbs];
    acc_to_base10000(divisor, lsf, acc_digit_count_max);
    for (int i = 0; i < limbs; ++i)
        d[i] = lsf[limbs - 1 - i];
    if (d[0] == 0)
        return false;
    // The remainder r x 10000 of step k is rem[k .. k + limbs], rem[k] the
    // limb above the divisor's top: the window slides one limb a step over
    // the dividend and the zeros after it. r < divisor throughout.
    int32_t rem[2 * limbs + 1] = {};
    acc_to_base10000(dividend, lsf, acc_digit_count_max);
    for (int i = 0; i < limbs; ++i)
        rem[i] = lsf[limbs - 1 - i];
    // The divisor's zero limbs at its end change no limb of r below them,
    // save for carrying out of a limb above 9999 (from non-digit nibbles),
    // so when there is none those limbs are left out.
    int span = limbs;
    bool limbs_in_range = true;
    for (int i = 0; i < limbs; ++i)
        limbs_in_range = limbs_in_range && rem[i] <= 9999;
    while (limbs_in_range && span > 1 && d[span - 1] == 0)
        --span;
    for (int k = 0; k < n; ++k) {
        int32_t* r = rem + k;
        // A quotient limb of r / divisor: as r was below the divisor, at most 9999.
        int32_t q = (r[0] * 10000 + r[1]) / d[0];
        if (q > 9999)
            q = 9999;
        if (q != 0) {
            // r -= q x divisor, from the lowest limb.
            int32_t carry = 0;
            for (int i = span - 1; i >= 0; --i) {
                const int32_t v = r[i + 1] - q * d[i] + carry;
                int32_t m = v % 10000;
                carry = v / 10000;
                if (m < 0) {
                    m += 10000;
                    carry -= 1;
                }
                r[i + 1] = m;
            }
            r[0] += carry;
            while (r[0] < 0) {
                // The estimate was too large: add the divisor back.
                --q;
                int32_t c = 0;
                for (int i = span - 1; i >= 0; --i) {
                    const int32_t v = r[i + 1] + d[i] + c;
                    r[i + 1] = v % 10000;
                    c = v / 10000;
                }
                r[0] += c;
            }
        }
        quotient[k] = static_cast<uint16_t>(q);
        int32_t rest = 0;   // any bit of any limb of r
        for (int i = 0; i <= limbs; ++i)
            rest |= r[i];
        if (rest == 0) {
            for (int j = k + 1; j < n; ++j)
                quotient[j] = 0;
            return true;
        }
    }
    return true;
}

// A limb with the carry from the limb below (|v| below 1.3 x 10^9): the limb
// (0-9999) kept and the carry passed up.
inline int32_t settle(int32_t& limb, int32_t v)
{
    // Shifted by 2^17 x 10000 so that the division is of a non-negative value.
    const uint32_t shifted = static_cast<uint32_t>(v) + (uint32_t{1} << 17) * 10000;
    const uint32_t q = shifted / 10000;
    limb = static_cast<int32_t>(shifted - q * 10000);
    return static_cast<int32_t>(q) - (int32_t{1} << 17);
}

// The remainder limbs r[0 .. lb - 1] (r[0] under the divisor's top) settled
// from the lowest up; returns the carry out of the top one, the sign of a
// remainder that went below zero.
int32_t settle_remainder(int32_t* r, int lb)
{
    int32_t carry = 0;
    for (int i = lb - 1; i >= 0; --i)
        carry = settle(r[i], r[i] + carry);
    return carry;
}

// Whether the settled remainder (carry out `top` and limbs r) is at least
// the divisor's limbs b.
bool at_least(int32_t top, const int32_t* r, const uint32_t* b, int lb)
{
    if (top != 0)
        return top > 0;
    for (int i = 0; i < lb; ++i) {
        if (static_cast<uint32_t>(r[i]) != b[i])
            return static_cast<uint32_t>(r[i]) > b[i];
    }
    return true;
}

// n quotient limbs (most significant first) of a dividend of la limbs by a
// divisor of lb limbs (3-10, its top limb at least 1000, the dividend the
// smaller fraction): long division in base 10000 where each quotient limb
// is estimated from the remainder's top three limbs and the divisor's top
// three, and its multiple of the divisor is taken off the remainder without
// settling the carries. The estimate is the floor of the exact quotient or
// one either side of it, so a limb too large leaves a remainder a little
// below zero and the next limb comes out negative, one too small a
// remainder a little above the divisor: the limbs stay within -1 .. 10000
// and no limb of the remainder passes 1.1 x 10^9 in size. The remainder's
// limbs are doubles, exact for every integer of that size. The remainder
// left, settled, makes the last limb good, and the limbs are settled last.
void divide_long(const uint32_t* a, int la, const uint32_t* b, int lb, int n, uint32_t* quotient)
{
    // The remainder, the dividend's top limb first: at step k, r[k] is the
    // limb above the divisor's top and r[k + 1 .. k + lb] lie under it;
    // the divisor's limbs two at a time, a zero after an odd count.
    double r[2 * limbs + 4];
    for (int i = 0; i < la; ++i)
        r[i] = static_cast<int32_t>(a[i]);
    for (int i = la; i < n + lb + 2; ++i)
        r[i] = 0;
    alignas(16) double d[limbs + 2] = {};
    for (int i = 0; i < lb; ++i)
        d[i] = static_cast<int32_t>(b[i]);
    const double inverse = 1.0 / (d[0] + d[1] * 1e-4 + d[2] * 1e-8);
    int32_t q[limbs];
    for (int k = 0; k < n; ++k) {
        double* w = r + k;
        const double v = (w[0] * 1e4 + w[1] + w[2] * 1e-4) * inverse;
        // The floor, an estimate below zero being above -16.
        const int32_t g = static_cast<int32_t>(v + 16) - 16;
        const __m128d x = _mm_set1_pd(g);
        for (int i = 0; i < lb; i += 2) {
            const __m128d under = _mm_loadu_pd(w + i + 1);
            _mm_storeu_pd(w + i + 1, _mm_sub_pd(under, _mm_mul_pd(x, _mm_load_pd(d + i))));
        }
        w[1] += w[0] * 1e4;
        q[k] = g;
    }
    // The remainder left: r[n .. n + lb - 1], r[n] under the divisor's top.
    int32_t rest[limbs];
    for (int i = 0; i < lb; ++i)
        rest[i] = static_cast<int32_t>(r[n + i]);
    int32_t top = settle_remainder(rest, lb);
    while (top < 0) {
        --q[n - 1];
        for (int i = 0; i < lb; ++i)
            rest[i] += static_cast<int32_t>(b[i]);
        top += settle_remainder(rest, lb);
    }
    while (at_least(top, rest, b, lb)) {
        ++q[n - 1];
        for (int i = 0; i < lb; ++i)
            rest[i] -= static_cast<int32_t>(b[i]);
        top += settle_remainder(rest, lb);
    }
    int32_t carry = 0;
    for (int k = n - 1; k >= 0; --k) {
        int32_t v = q[k] + carry;
        carry = 0;
        if (v < 0) {
            v += 10000;
            carry = -1;
        } else if (v > 9999) {
            v -= 10000;
            carry = 1;
        }
        quotient[k] = static_cast<uint32_t>(v);
    }
}

// ---- base-10^8 limbs: one digit word each -----------------------------------

constexpr uint32_t word_base = 100000000;

// (high x 2^32 + low) / d with high below d, so that the quotient fits 32
// bits: one 64/32 division; the remainder goes to `remainder`.
inline uint32_t divide_wide(uint32_t high, uint32_t low, uint32_t d, uint32_t& remainder)
{
    uint32_t q;
    asm("divl %[d]" : "=a"(q), "=d"(remainder) : "a"(low), "d"(high), [d] "rm"(d) : "cc");
    return q;
}

// Some nibble of a lane's words is above 9: its bit 3 is set with bit 2 or bit 1.
inline __m128i non_digits(__m128i x)
{
    const __m128i odd = _mm_and_si128(x, _mm_or_si128(_mm_slli_epi16(x, 1), _mm_slli_epi16(x, 2)));
    return _mm_and_si128(odd, _mm_set1_epi16(static_cast<short>(0x8888)));
}

// Each lane's word of eight decimal digits as its value: 10000 x its high
// half + its low half.
inline __m128i lane_values(__m128i x)
{
    return _mm_madd_epi16(acc_bcd::lanes_in_binary(x), _mm_set1_epi32(10000 << 16 | 1));
}

// values[i] := the value of the dividend's digit word i (values[4] the most
// significant) and divisor_values[i] that of the divisor's word 3 + i (its
// top two); false, with nothing written, when a nibble of any of those
// words is above 9.
inline bool operand_values(const uint32_t* dividend, const uint32_t* divisor, uint32_t* values, uint32_t* divisor_values)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dividend));
    const __m128i tops = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(divisor + acc_digit_words - 2)),
                                            _mm_cvtsi32_si128(static_cast<int>(dividend[acc_digit_words - 1])));
    const __m128i bad = _mm_or_si128(non_digits(low), non_digits(tops));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) != 0xFFFF)
        return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values), lane_values(low));
    const __m128i top_values = lane_values(tops);
    divisor_values[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(top_values));
    divisor_values[1] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(top_values, 4)));
    values[acc_digit_words - 1] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(top_values, 8)));
    return true;
}

// step(0), step(1) .. step(n - 1) for n of 1-5, written out.
template <typename Step>
inline __attribute__((always_inline)) void each_word(int n, Step step)
{
    step(0);
    if (n == 1)
        return;
    step(1);
    if (n == 2)
        return;
    step(2);
    if (n == 3)
        return;
    step(3);
    if (n == 4)
        return;
    step(4);
}

// The dividend's words a[0], a[-1], .. (most significant first, zeros
// after its last word up to a[-n - 1]) and the n quotient words, q[0] the
// most significant, q[-1] the next.

// By a divisor of one word d (at least 10^7, above a[0]): short division,
// one 64/32 division a word.
inline __attribute__((always_inline)) void divide_by_word(const uint32_t* a, uint32_t d, int n, uint32_t* q)
{
    uint32_t r = a[0];
    each_word(n, [&](int k) {
        const uint64_t u = uint64_t{r} * word_base + a[-k - 1];
        q[-k] = divide_wide(static_cast<uint32_t>(u >> 32), static_cast<uint32_t>(u), d, r);
    });
}

// By a divisor of two words d (at least 10^15, above a[0] x 10^8 + a[-1];
// real_d is d as a double). The remainder r is below d (below 2^54); each
// quotient word is estimated from r's bits above its lowest 23 as a double
// times 2^23 x 10^8 / d. The bits left out and the next dividend word put
// that up to 0.8388608 below the exact quotient r x 10^8 / d (and the
// roundings up to 5 x 10^-8 either way), so with 0.8388609 added its
// integer part is the quotient word or one above it. The remainder that
// estimate leaves lies between -d and d, so 64-bit arithmetic that wraps
// gives it exactly, and a remainder below zero takes the word one down.
inline __attribute__((always_inline)) void divide_by_two_words(const uint32_t* a, uint64_t d, double real_d, int n, uint32_t* q)
{
    const double scale = 838860800000000.0 / real_d;
    uint64_t r = uint64_t{a[0]} * word_base + a[-1];
    each_word(n, [&](int k) {
        const int32_t top = static_cast<int32_t>(static_cast<uint32_t>(r >> 23));
        uint32_t g = static_cast<uint32_t>(static_cast<int32_t>(static_cast<double>(top) * scale + 0.8388609));
        r = r * word_base + a[-k - 2] - uint64_t{g} * d;
        if (static_cast<int64_t>(r) < 0) {
            --g;
            r += d;
        }
        q[-k] = g;
    });
}

// The fraction := the quotient words (words[i] the value of digit word i,
// n of them from the top, zeros below) cut to their first q digits.
inline void put_words(uint32_t* digits, const uint32_t* words, int n, unsigned q)
{
    auto word_digits = [](uint32_t v) {
        const uint32_t high = v / 10000;
        return acc_bcd::limb_digits(high) << 16 | acc_bcd::limb_digits(v - high * 10000);
    };
    if (n <= 2) {
        acc_bcd::clear(digits);
        digits[acc_digit_words - 1] = word_digits(words[acc_digit_words - 1]);
        if (n == 2)
            digits[acc_digit_words - 2] = word_digits(words[acc_digit_words - 2]);
    } else {
        // The four low words in the lanes: each word's high half v / 10000
        // as v x 109951163 / 2^40 (exact below 2^27), its low half the rest.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
        const __m128i m = _mm_set1_epi32(109951163);
        const __m128i even = _mm_srli_epi64(_mm_mul_epu32(v, m), 40);
        const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(v, 32), m), 8);
        const __m128i high = _mm_or_si128(even, _mm_and_si128(odd, _mm_set1_epi64x(int64_t{-1} << 32)));
        const __m128i low = _mm_sub_epi32(v, _mm_madd_epi16(high, _mm_set1_epi32(10000)));
        const __m128i halves = _mm_or_si128(low, _mm_slli_epi32(high, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(digits), acc_bcd::lanes_in_digits(halves));
        digits[acc_digit_words - 1] = word_digits(words[acc_digit_words - 1]);
    }
    if (q % 8 != 0)
        digits[acc_digit_words - 1 - q / 8] &= ~uint32_t{0} << (32 - 4 * (q % 8));
}

// A divisor's digit words and the quotient digits asked for, passed by
// reference so that every argument of the routines below is in a register.
struct quotient_shape {
    int divisor_words;   // 1, 2, or 3 for more
    int q;
};

// The long division of divide_digits below, for a divisor of more than 16
// digits: in base-10000 limbs over the significant limbs only.
__attribute__((noinline)) bool divide_by_limbs(dec_acc* dividend, const dec_acc* divisor, const quotient_shape& shape)
{
    const int la = (acc_digit_count(dividend, acc_digit_count_max) + 3) / 4;
    const int lb = (acc_digit_count(divisor, acc_digit_count_max) + 3) / 4;
    const int n = (shape.q + 3) / 4;
    uint32_t a[limbs + 1], b[limbs + 1];
    if (!acc_bcd::digit_limbs(dividend, la, a) || !acc_bcd::digit_limbs(divisor, lb, b))
        return false;
    uint32_t quotient[limbs];
    divide_long(a, la, b, lb, n, quotient);
    acc_bcd::put_limbs(dividend->digits, quotient, n);
    acc_bcd::cut_last_limb(dividend->digits, shape.q);
    return true;
}

// The dividend's fraction := its first q digits divided by the divisor's
// fraction (the dividend smaller, both of decimal digits), truncated: by a
// divisor of one or two digit words in base 10^8, by a longer one through
// the long division in base-10000 limbs over the significant limbs only.
// False, with nothing written, for non-digit nibbles (in any word of the
// dividend: those below its last digit are zero).
__attribute__((noinline)) bool divide_digits(dec_acc* dividend, const dec_acc* divisor, const quotient_shape& shape)
{
    const int divisor_words = shape.divisor_words, q = shape.q;
    if (divisor_words <= 2) {
        // The dividend's words from values[6] down, two zero words below
        // them; the divisor's words 4 and 3 (zero for one word).
        uint32_t values[acc_digit_words + 2], d[2];
        values[0] = values[1] = 0;
        if (!operand_values(dividend->digits, divisor->digits, values + 2, d))
            return false;
        const int n = static_cast<int>((static_cast<unsigned>(q) + 7) / 8);
        uint32_t quotient[acc_digit_words] = {};
        if (divisor_words == 1) {
            divide_by_word(values + acc_digit_words + 1, d[1], n, quotient + acc_digit_words - 1);
        } else {
            const double real_d = static_cast<int32_t>(d[1]) * 1e8 + static_cast<int32_t>(d[0]);
            divide_by_two_words(values + acc_digit_words + 1, uint64_t{d[1]} * word_base + d[0], real_d, n,
                                quotient + acc_digit_words - 1);
        }
        put_words(dividend->digits, quotient, n, static_cast<unsigned>(q));
        return true;
    }
    return divide_by_limbs(dividend, divisor, shape);
}

// A divisor fraction of one word (top) that doubling makes exactly 0.5:
// 0.5, 0.25 or 0.125.
inline bool becomes_five(uint32_t top)
{
    return top == 0x50000000 || top == 0x25000000 || top == 0x12500000;
}

// The dividend's fraction := the quotient as the digit routines form it for
// any nibbles: doubling both leaves the quotient alone and brings the
// divisor's leading digit to 5 or more; a divisor that is then exactly 5
// gives the doubled dividend (not cut to q digits), any other the long
// division in base-10000 limbs. False when no quotient can be formed.
__attribute__((noinline)) bool divide_by_doubling(dec_acc* dividend, const dec_acc* original, int q)
{
    dec_acc divisor = *original;
    while (acc_digit(&divisor, 1) < 5) {
        acc_add_digits(&divisor, &divisor, &divisor, acc_digit_count_max);
        acc_add_digits(dividend, dividend, dividend, acc_digit_count_max);
    }
    if (acc_digit_count(&divisor, acc_digit_count_max) == 1 && acc_digit(&divisor, 1) == 5) {
        acc_add_digits(dividend, dividend, dividend, acc_digit_count_max);
        return true;
    }
    uint16_t quotient[limbs];
    const int n = (q + 3) / 4;
    if (!long_division(dividend, &divisor, quotient, n))
        return false;
    uint16_t lsf[limbs];
    for (int i = 0; i < n; ++i)
        lsf[i] = quotient[n - 1 - i];
    acc_from_base10000(dividend, lsf, n);
    acc_bcd::cut_last_limb(dividend->digits, q);
    return true;
}

// The answer when no quotient can be formed: overflow.
__attribute__((noinline)) uint32_t unformable_quotient(dec_acc* acc2, uint32_t kind)
{
    acc_clear(acc2, kind);
    acc2->status = acc_status_overflow;
    acc2->exponent = acc_exponent_overflow;
    return 0;
}

// The quotient digits asked for: q, or down to the place of the alignment
// when q is 0.
struct quotient_asked {
    int q;
    int alignment;
};

// The dividend halved in place; the answer of acc_halve_digits.
__attribute__((noinline)) int halve(dec_acc* a)
{
    return acc_halve_digits(a, a);
}

// Both operands decimal with non-zero exponents, the mode decimal.
inline __attribute__((always_inline)) uint32_t divide_decimal(dec_acc* acc1, dec_acc* acc2, uint32_t mode,
                                                             const quotient_asked& asked)
{
    const uint32_t kind = mode & ~uint32_t{acc_kind_negative} & 0xFF;
    const bool negative = acc_negative(acc1) != acc_negative(acc2);
    int e = int{acc2->exponent} - int{acc1->exponent} + int{acc_exponent_bias};

    // The divisor's digits after its top word or two, and v the value of
    // its digits when it has one or two.
    const uint32_t top = acc1->digits[acc_digit_words - 1];
    const uint32_t below_two = acc1->digits[0] | acc1->digits[1] | acc1->digits[2];
    const bool one_word = (below_two | acc1->digits[3]) == 0;
    const bool one_digit = one_word && (top & 0x0FFFFFFF) == 0;
    const bool two_digits = one_word && !one_digit && (top & 0x00FFFFFF) == 0;
    const unsigned lead = top >> 24;
    const unsigned v = one_digit ? lead >> 4 : two_digits ? 10 * (lead >> 4) + (lead & 0x0F) : 0;
    if (v != 0 && (v & (v - 1)) == 0 && v <= 64) {
        // 2^j x 10^k: exact by halving, whatever the digit count asked for.
        e += two_digits ? 2 : 1;
        for (unsigned h = v; h > 1; h >>= 1)
            e += halve(acc2);
    } else {
        const int c = acc_compare_digits(acc2, acc1);   // +1: the dividend's fraction is smaller
        if (c <= 0) {
            e += 1;
            if (c < 0)
                acc_bcd::shift_right_one(acc2->digits);
        }
        int q = asked.q;
        if (q == 0)
            q = e - asked.alignment - (int{acc_exponent_bias} - 20);
        if (q > max_quotient_digits)   // digit 40 would be cleared anyway
            q = max_quotient_digits;
        if (c == 0 || q <= 0) {
            acc_bcd::fraction one{0, 0, 0, 0, 0x10000000};
            acc_bcd::store(acc2, one);
        } else {
            const dec_acc* divisor = acc1;
            if (acc_digit(divisor, 1) == 0)
                return unformable_quotient(acc2, kind);   // not a normalized divisor
            if ((one_word && becomes_five(top)) || !divide_digits(acc2, divisor, quotient_shape{one_word ? 1 : below_two == 0 ? 2 : 3, q})) {
                if (!divide_by_doubling(acc2, divisor, q))
                    return unformable_quotient(acc2, kind);
            }
        }
    }
    acc_set_checked_exponent(acc2, e, mode);
    acc_clear_precision(acc2, mode);
    acc2->kind = static_cast<uint8_t>(kind | (negative ? uint32_t{acc_kind_negative} : 0u));
    return 0;
}

// The other forms: a floating form or mode handed to the floating division,
// a fixed form normalized first, a zero divisor or dividend.
__attribute__((noinline)) uint32_t divide_other_forms(arith_work_area* w, uint32_t mode, const quotient_asked& asked)
{
    dec_acc* acc1 = &w->acc1;
    dec_acc* acc2 = &w->acc2;
    if ((mode & acc_mode_mask) == 0 || acc_is_floating(acc1) || acc_is_floating(acc2))
        return acc_float_divide(w);
    if (acc_is_fixed(acc1))
        acc_normalize(acc1);
    if (acc_is_fixed(acc2))
        acc_normalize(acc2);
    if (acc1->exponent == 0) {
        acc_clear(acc2, mode & ~uint32_t{acc_kind_negative} & 0xFF);
        acc2->status = acc_status_divide_by_zero;
        acc2->exponent = acc_exponent_overflow;
        return 1;
    }
    if (acc2->exponent == 0)
        return 0;
    return divide_decimal(acc1, acc2, mode, asked);
}

// The division, built into its entries.
inline __attribute__((always_inline)) uint32_t divide_frame(char* fp, uint32_t mode, int q, int alignment)
{
    arith_work_area* w = work_area_of(fp);
    dec_acc* acc1 = &w->acc1;
    dec_acc* acc2 = &w->acc2;
    if (acc_merge_status(acc1, acc2))
        return 0;
    const quotient_asked asked{q, alignment};
    // Both in normalized decimal form and not zero is the usual case.
    if ((mode & acc_mode_mask) == 0 || (acc1->kind & acc_mode_mask) == 0 || (acc2->kind & acc_mode_mask) == 0 ||
        acc1->exponent == 0 || acc2->exponent == 0)
        return divide_other_forms(w, mode, asked);
    return divide_decimal(acc1, acc2, mode, asked);
}

} // namespace

uint32_t acc_divide(char* fp, uint32_t mode, int q, int alignment)
{
    return divide_frame(fp, mode, q, alignment);
}

uint32_t acc_divide_mode(char* fp, uint32_t mode)
{
    return divide_frame(fp, mode, (mode & acc_mode_mask) == acc_mode_dec32 ? 32 : max_quotient_digits, 20);
}

uint32_t tmc_4301(char* ebp)
{
    return divide_frame(ebp, acc_mode_dec39, 0, 20);
}

uint32_t tmc_4302(char* ebp)
{
    return divide_frame(ebp, acc_mode_dec39, max_quotient_digits, 20);
}
GENCODE_EXPORTS_tmc_4302
