// Addition and subtraction of the decimal accumulators, exact to 40 digits
// and truncated toward zero.
#include <emmintrin.h>
#include "gencode/acc_add_compare.h"
#include "gencode/acc_add_general.h"
#include "gencode/acc_bcd.h"
#include "gencode/acc_load_store.h"
#include "gencode/acc_primitives.h"
#include "gencode/item_formats.h"
#include "gencode_routines.h"

namespace {

// A zero result: the kind becomes the mode, the status stays.
__attribute__((noinline)) int zero_result(dec_acc* acc2, uint32_t mode)
{
    const uint8_t status = acc2->status;
    acc_clear(acc2, mode & ~uint32_t{acc_kind_negative} & 0xFF);
    acc2->status = status;
    return 0;
}

int finish(dec_acc* acc2, uint32_t mode)
{
    acc_clear_precision(acc2, mode);
    acc2->kind = static_cast<uint8_t>((mode & ~uint32_t{acc_kind_negative}) | acc2->kind);
    if (acc2->exponent == 0)
        return 0;
    return acc_negative(acc2) ? -1 : 1;
}

// Words k to k + 3 of the digit words with zero words above the top one:
// the low four words and the top word, moved down k words in the lanes.
template <int k>
inline __m128i words_from(__m128i low, __m128i top)
{
    if constexpr (k >= 4)
        return k == 4 ? top : _mm_setzero_si128();
    else
        return _mm_or_si128(_mm_srli_si128(low, 4 * k), _mm_slli_si128(top, 16 - 4 * k));
}

// Lane i set for i < n: the words below the first one an addition touches.
alignas(16) constexpr uint32_t words_below[acc_digit_words][4] = {
    {0, 0, 0, 0}, {~0u, 0, 0, 0}, {~0u, ~0u, 0, 0}, {~0u, ~0u, ~0u, 0}, {~0u, ~0u, ~0u, ~0u}};

// The smaller operand's words moved right by `shift` digits (0-40), zeros
// shifted in, in the lanes (words 0-3) and `top` (word 4): whole words by a
// byte shift of the lanes, then each word down `bits` with the bits of the
// word above it on top (a lane shift of 32 gives zero).
inline __m128i moved_words(const uint32_t* s, int shift, uint32_t& top)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i high = _mm_cvtsi32_si128(static_cast<int>(s[acc_digit_words - 1]));
    const unsigned bits = 4 * static_cast<unsigned>(shift & 7);
    __m128i words, next;
    top = 0;
    switch (shift >> 3) {
    case 0:
        top = s[acc_digit_words - 1] >> bits;
        if (bits == 0)
            return low;
        words = low;
        next = words_from<1>(low, high);
        break;
    case 1:
        words = words_from<1>(low, high);
        next = words_from<2>(low, high);
        break;
    case 2:
        words = words_from<2>(low, high);
        next = words_from<3>(low, high);
        break;
    case 3:
        words = words_from<3>(low, high);
        next = words_from<4>(low, high);
        break;
    case 4:
        words = words_from<4>(low, high);
        next = words_from<5>(low, high);
        break;
    default:
        return _mm_setzero_si128();
    }
    return _mm_or_si128(_mm_srl_epi32(words, _mm_cvtsi32_si128(static_cast<int>(bits))),
                        _mm_sll_epi32(next, _mm_cvtsi32_si128(static_cast<int>(32 - bits))));
}

// out := big + out from word `first` up (the words below it zero in both
// operands: out holds their result already), the carry into that word
// `carry`; returns the carry out of digit 1.
inline __attribute__((always_inline)) uint32_t add_words(const uint32_t* big, uint32_t* out, int first, uint32_t carry)
{
    switch (first) {
    case 0:
        out[0] = acc_bcd::add_word(big[0], out[0], carry);
        [[fallthrough]];
    case 1:
        out[1] = acc_bcd::add_word(big[1], out[1], carry);
        [[fallthrough]];
    case 2:
        out[2] = acc_bcd::add_word(big[2], out[2], carry);
        [[fallthrough]];
    case 3:
        out[3] = acc_bcd::add_word(big[3], out[3], carry);
        [[fallthrough]];
    default:
        out[4] = acc_bcd::add_word(big[4], out[4], carry);
    }
    return carry;
}

// The lowest word (0-4) where big or the moved words are not zero; word 4
// is always added.
inline int first_word_added(const uint32_t* big, __m128i words)
{
    const __m128i both = _mm_or_si128(words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(big)));
    const int zero = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(both, _mm_setzero_si128())));
    return __builtin_ctz(~static_cast<unsigned>(zero));
}

// Both operands decimal with non-zero exponents, the mode decimal.
inline __attribute__((always_inline)) int add_decimal(dec_acc* acc1, dec_acc* acc2, uint32_t mode)
{
    const bool neg1 = acc_negative(acc1) != ((mode & acc_kind_negative) != 0);
    const bool subtract = neg1 != acc_negative(acc2);
    const int e1 = acc1->exponent, e2 = acc2->exponent;
    bool one_larger = e1 > e2;
    if (subtract && e1 == e2) {
        const int c = acc_compare_digits(acc1, acc2);
        if (c == 0)
            return zero_result(acc2, mode);
        one_larger = c < 0;
    }
    const uint32_t* big = one_larger ? acc1->digits : acc2->digits;
    const dec_acc* smaller = one_larger ? acc2 : acc1;
    const int shift = one_larger ? e1 - e2 : e2 - e1;
    const int moved = shift < acc_digit_count_max ? shift : acc_digit_count_max;
    acc_bcd::fraction out;
    uint32_t top;
    __m128i words = moved_words(smaller->digits, moved, top);
    const int first = first_word_added(big, words);
    if (!subtract) {
        // Same effective signs: the magnitudes added.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), words);
        out[acc_digit_words - 1] = top;
        int e = one_larger ? e1 : e2;
        if (add_words(big, out, first, 0) != 0) {
            acc_bcd::shift_right_one(out);
            out[acc_digit_words - 1] |= 0x10000000;
            e += 1;
        }
        acc_bcd::store(acc2, out);
        acc_set_checked_exponent(acc2, e, mode);
        return finish(acc2, mode);
    }
    // Effective signs differ: big + the nines' complement of the moved
    // smaller + 1. Digits pushed past digit 40 make the exact difference a
    // little smaller than that: one unit less, truncated toward zero. The
    // words below `first` give zero and pass the carry 1 on; with that unit
    // taken, nines and the carry 0.
    const bool borrow = shift > acc_digit_count_max || (shift > 0 && acc_bcd::any_last_digits(smaller->digits, shift));
    words = _mm_sub_epi32(_mm_set1_epi32(static_cast<int>(0x99999999u)), words);
    if (!borrow)
        words = _mm_andnot_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(words_below[first])), words);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), words);
    out[acc_digit_words - 1] = 0x99999999u - top;
    add_words(big, out, first, borrow ? 0 : 1);
    const int zeros = acc_bcd::left_justify(out);
    if (zeros < 0)
        return zero_result(acc2, mode);
    acc_bcd::store(acc2, out);
    if (one_larger)
        acc2->kind = static_cast<uint8_t>(neg1 ? acc2->kind | acc_kind_negative : acc2->kind & ~acc_kind_negative);
    acc_set_checked_exponent(acc2, (one_larger ? e1 : e2) - zeros, mode);
    return finish(acc2, mode);
}

// The other forms: a zero operand, a fixed form normalized first, a
// floating form or mode handed to the floating addition.
__attribute__((noinline)) int add_other_forms(dec_acc* acc1, dec_acc* acc2, uint32_t mode)
{
    if ((acc1->kind & acc2->kind & acc_mode_mask) == 0) {
        if ((mode & acc_mode_mask) == 0 || acc_is_floating(acc1) || acc_is_floating(acc2))
            return acc_float_add(acc1, acc2, mode);
        if (acc_is_fixed(acc1))
            acc_normalize(acc1);
        if (acc_is_fixed(acc2))
            acc_normalize(acc2);
    } else if ((mode & acc_mode_mask) == 0) {
        return acc_float_add(acc1, acc2, mode);
    }
    if (acc1->exponent == 0)
        return finish(acc2, mode);
    if (acc2->exponent == 0) {
        const bool neg1 = acc_negative(acc1) != ((mode & acc_kind_negative) != 0);
        const uint8_t status = acc2->status;
        *acc2 = *acc1;
        acc2->status = status;
        acc2->kind = static_cast<uint8_t>(neg1 ? acc1->kind | acc_kind_negative : acc1->kind & ~acc_kind_negative);
        return finish(acc2, mode);
    }
    return add_decimal(acc1, acc2, mode);
}

// The status merged first, then the forms sorted out.
__attribute__((noinline)) int add_with_status(dec_acc* acc1, dec_acc* acc2, uint32_t mode)
{
    if (acc_merge_status(acc1, acc2))
        return 0;
    if ((acc1->kind & acc_mode_mask) == 0 || (acc2->kind & acc_mode_mask) == 0 || (mode & acc_mode_mask) == 0 ||
        acc1->exponent == 0 || acc2->exponent == 0)
        return add_other_forms(acc1, acc2, mode);
    return add_decimal(acc1, acc2, mode);
}

// Both accumulators in normalized decimal form, not zero, with no status:
// in each first word the status byte zero, a mode in the kind and an
// exponent above it.
inline bool plain_decimals(const dec_acc* acc1, const dec_acc* acc2)
{
    const uint32_t w1 = acc_bcd::first_word(acc1), w2 = acc_bcd::first_word(acc2);
    return ((w1 | w2) & 0xFF00) == 0 && (w1 & acc_mode_mask) != 0 && (w2 & acc_mode_mask) != 0 && w1 > 0xFFFF &&
           w2 > 0xFFFF;
}

inline __attribute__((always_inline)) int add_registers(dec_acc* acc1, dec_acc* acc2, uint32_t mode)
{
    // The usual case; a status to merge or another form takes the longer way.
    if ((mode & acc_mode_mask) != 0 && plain_decimals(acc1, acc2))
        return add_decimal(acc1, acc2, mode);
    return add_with_status(acc1, acc2, mode);
}

// The entries' addition, built into each.
inline __attribute__((always_inline)) int add_frame(char* fp, uint32_t mode)
{
    arith_work_area* w = work_area_of(fp);
    return add_registers(&w->acc1, &w->acc2, mode);
}

} // namespace

int acc_add_registers(dec_acc* acc1, dec_acc* acc2, uint32_t mode)
{
    return add_registers(acc1, acc2, mode);
}

int acc_add(char* fp, uint32_t mode)
{
    return add_frame(fp, mode);
}

// The entries' every case; tmc_4102 and tmc_4104 themselves (exported as
// _tMc4102 and _tMc4104) take the usual one in decimal_add_i386.S.
uint32_t tmc_4102_general(char* ebp)
{
    return static_cast<uint32_t>(add_frame(ebp, acc_mode_dec39));
}

uint32_t tmc_4104_general(char* ebp)
{
    return static_cast<uint32_t>(add_frame(ebp, acc_mode_dec39 | acc_kind_negative));
}
