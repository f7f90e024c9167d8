// Word-at-a-time helpers over the accumulator's five digit words (eight
// packed BCD digits each, words[4] the most significant).
#pragma once
#include <stdint.h>
#include <string.h>
#include <emmintrin.h>
#include <x86intrin.h>
#include "gencode/item_formats.h"
#include "gencode/item_layouts.h"

namespace acc_bcd {

using fraction = uint32_t[acc_digit_words];

// x + y + carry on eight BCD digits with the excess-6 method: add 6 to every
// nibble of one operand, add, then take the 6 back from every nibble that
// produced no decimal carry. carry goes in and comes out as 0 or 1.
inline uint32_t add_word(uint32_t x, uint32_t y, uint32_t& carry)
{
    const uint32_t t = x + 0x66666666u;
    unsigned int sum;
    carry = _addcarry_u32(static_cast<unsigned char>(carry), t, y, &sum);
    // Bit 4j + 4 of t ^ y ^ sum is the carry out of nibble j; the carry out
    // of the top nibble is the carry out of the word.
    const uint32_t carried = (((t ^ y ^ sum) >> 3) & 0x02222222u) | (carry << 29);
    return sum - (carried ^ 0x22222222u) * 3;
}

inline void load(fraction out, const dec_acc* a) { memcpy(out, a->digits, sizeof(fraction)); }
inline void store(dec_acc* a, const fraction in) { memcpy(a->digits, in, sizeof(fraction)); }

inline void clear(fraction w)
{
    for (int i = 0; i < acc_digit_words; ++i)
        w[i] = 0;
}

inline bool is_zero(const fraction w)
{
    return (w[0] | w[1] | w[2] | w[3] | w[4]) == 0;
}

// Shift the 40 digits right (toward digit 40) by n, zeros in (n >= 40
// leaves zero, n <= 0 nothing changed). Out of line: acc_fraction.cpp.
void shift_right(fraction w, int n);
// Shift the 40 digits left (toward digit 1) by n, zeros in.
void shift_left(fraction w, int n);

// The one-digit shifts, the common case of normalizing and aligning.
inline void shift_right_one(fraction w)
{
    for (int i = 0; i < acc_digit_words - 1; ++i)
        w[i] = w[i] >> 4 | w[i + 1] << 28;
    w[acc_digit_words - 1] >>= 4;
}

inline void shift_left_one(fraction w)
{
    for (int i = acc_digit_words - 1; i > 0; --i)
        w[i] = w[i] << 4 | w[i - 1] >> 28;
    w[0] <<= 4;
}

// Shift toward digit 1 by n digits, or toward digit 40 by -n.
inline void shift(fraction w, int n)
{
    if (n == 0)
        return;
    if (n == 1)
        shift_left_one(w);
    else if (n == -1)
        shift_right_one(w);
    else if (n > 0)
        shift_left(w, n);
    else
        shift_right(w, -n);
}

// Whether any of the last n digits (digits 41 - n .. 40) is not zero: the
// whole words below them, and the low digits of the word they end in.
inline bool any_last_digits(const fraction w, int n)
{
    if (n <= 0)
        return false;
    if (n >= acc_digit_count_max)
        return !is_zero(w);
    const int words = n / 8;
    const unsigned bits = 4 * static_cast<unsigned>(n % 8);
    uint32_t seen = bits != 0 ? w[words] & ((uint32_t{1} << bits) - 1) : 0;
    for (int i = 0; i < words; ++i)
        seen |= w[i];
    return seen != 0;
}

// Clears the digits after the first n (1-40) in the four-digit limb that
// holds digit n; the digits after that limb are zero already.
inline void cut_last_limb(fraction w, int n)
{
    if (n % 4 != 0)
        w[acc_digit_words - 1 - n / 8] &= ~uint32_t{0} << (32 - 4 * (n % 8));
}

// Shifts the digits left until digit 1 is not zero; returns the count of
// leading zero digits shifted out, or -1 when every digit is zero. Its
// argument in a register, so that the inline callers need no frame for
// stack arguments.
__attribute__((regparm(1))) int left_justify_any(fraction w);
inline int left_justify(fraction w)
{
    const uint32_t top = w[acc_digit_words - 1];
    if (top >> 28 != 0)
        return 0;
    if (top >> 24 != 0) {
        shift_left_one(w);
        return 1;
    }
    return left_justify_any(w);
}

// The fraction's bytes as they lie in memory (digits 39-40 first, digits
// 1-2 last) between zero bytes: from(n) points at byte n / 2 of the digits,
// n from -40 to 40, so that reads of up to 24 bytes from there see zeros
// outside the digits.
struct padded_bytes {
    enum : int { below = 20 };
    uint8_t bytes[64];

    explicit padded_bytes(const uint32_t* digits)
    {
        memset(bytes, 0, sizeof bytes);
        memcpy(bytes + below, digits, 4 * acc_digit_words);
    }
    const uint8_t* from(int n) const { return bytes + below + (n >> 1); }
};

inline uint32_t word_at(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

// The word that starts one nibble into p.
inline uint32_t word_at_odd(const uint8_t* p) { return word_at(p) >> 4 | uint32_t{p[4]} << 28; }

inline uint32_t big_endian_word(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return __builtin_bswap32(v);
}

inline void put_big_endian_word(uint8_t* p, uint32_t v)
{
    v = __builtin_bswap32(v);
    memcpy(p, &v, sizeof v);
}

// ---- digit words and base-10000 limbs ----------------------------------------

// Some nibble of the word is above 9: its bit 3 is set with bit 2 or bit 1.
inline bool has_non_digit(uint32_t x) { return (x & 0x88888888u & ((x << 1) | (x << 2))) != 0; }

// The word's two four-digit halves in binary, each in its 16 bits: every
// byte becomes 10 x its high digit + its low one, then every half 100 x its
// high byte + its low one. Only for words of decimal digits.
inline uint32_t halves_in_binary(uint32_t x)
{
    const uint32_t bytes = x - ((x >> 4) & 0x0F0F0F0Fu) * 6;
    return bytes - ((bytes >> 8) & 0x00FF00FFu) * 156;
}

// The two halves of a digit word as limbs, each in its 16 bits. A byte with
// a non-digit nibble counts 0, as in the byte table.
inline uint32_t word_limbs(uint32_t x)
{
    if (!has_non_digit(x))
        return halves_in_binary(x);
    auto limb = [](uint32_t half) {
        return 100 * packed_value(static_cast<uint8_t>(half >> 8)) + packed_value(static_cast<uint8_t>(half));
    };
    return limb(x >> 16) << 16 | limb(x & 0xFFFF);
}

// The top n limbs (1-10) of a fraction, most significant first (limbs has
// room for n + 1); false when a word read holds a non-digit nibble, which
// the routines that use this leave to their former paths.
inline bool digit_limbs(const dec_acc* a, int n, uint32_t* limbs)
{
    uint32_t odd = 0;
    const uint32_t* word = a->digits + acc_digit_words - 1;
    for (uint32_t* limb = limbs; limb < limbs + n; limb += 2, --word) {
        const uint32_t w = *word;
        odd |= w & ((w << 1) | (w << 2));
        const uint32_t halves = halves_in_binary(w);
        limb[0] = halves >> 16;
        limb[1] = halves & 0xFFFF;
    }
    return (odd & 0x88888888u) == 0;
}

// The four digits of a limb (0-9999), top digit in bits 12-15.
inline uint32_t limb_digits(uint32_t limb)
{
    const uint32_t hundreds = limb / 100;
    return uint32_t{packed_byte(hundreds)} << 8 | packed_byte(limb - 100 * hundreds);
}

// ---- the whole fraction as ten limbs, eight at a time ----------------------

// The same steps in 16-bit lanes: each lane of four decimal digits := its
// value in binary.
inline __m128i lanes_in_binary(__m128i x)
{
    const __m128i tens = _mm_and_si128(_mm_srli_epi16(x, 4), _mm_set1_epi16(0x0F0F));
    const __m128i bytes = _mm_sub_epi16(x, _mm_mullo_epi16(tens, _mm_set1_epi16(6)));
    return _mm_sub_epi16(bytes, _mm_mullo_epi16(_mm_srli_epi16(bytes, 8), _mm_set1_epi16(156)));
}

// Each lane of a value 0-9999 := its four digits: the hundreds as
// (v / 4) x 2622 / 65536 (exact below 10000) go to the high byte, then
// each byte b of 0-99 gains 6 x its tens, b x 103 / 1024 (exact below 100).
inline __m128i lanes_in_digits(__m128i v)
{
    const __m128i hundreds = _mm_mulhi_epu16(_mm_srli_epi16(v, 2), _mm_set1_epi16(2622));
    const __m128i pairs = _mm_add_epi16(v, _mm_mullo_epi16(hundreds, _mm_set1_epi16(156)));
    const __m128i tenth = _mm_set1_epi16(103);
    const __m128i low_tens = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(pairs, _mm_set1_epi16(0x00FF)), tenth), 10);
    const __m128i high_tens = _mm_srli_epi16(_mm_mullo_epi16(_mm_srli_epi16(pairs, 8), tenth), 10);
    const __m128i tens = _mm_or_si128(low_tens, _mm_slli_epi16(high_tens, 8));
    return _mm_add_epi16(pairs, _mm_mullo_epi16(tens, _mm_set1_epi16(6)));
}

// The fraction's ten limbs, least significant first (limb 9 holds digits
// 1-4, as the halves lie in memory); false, with nothing written, when a
// nibble is above 9.
inline bool fraction_limbs(const uint32_t* digits, uint16_t* limbs)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits));
    const __m128i odd = _mm_and_si128(low, _mm_or_si128(_mm_slli_epi16(low, 1), _mm_slli_epi16(low, 2)));
    const __m128i bad = _mm_and_si128(odd, _mm_set1_epi16(static_cast<short>(0x8888)));
    const uint32_t top = digits[acc_digit_words - 1];
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) != 0xFFFF || has_non_digit(top))
        return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(limbs), lanes_in_binary(low));
    const uint32_t halves = halves_in_binary(top);
    memcpy(limbs + 2 * (acc_digit_words - 1), &halves, sizeof halves);
    return true;
}

// The fraction := ten limbs (0-9999), least significant first.
inline void limbs_fraction(const uint16_t* limbs, uint32_t* digits)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(digits),
                     lanes_in_digits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(limbs))));
    uint32_t top;
    memcpy(&top, limbs + 2 * (acc_digit_words - 1), sizeof top);
    digits[acc_digit_words - 1] = static_cast<uint32_t>(_mm_cvtsi128_si32(lanes_in_digits(_mm_cvtsi32_si128(static_cast<int>(top)))));
}

// n limbs (0-9999, most significant first) as the top digits of a
// fraction, the digits below them cleared: up to two words' four one limb
// at a time, more through the lanes.
inline __attribute__((always_inline)) void put_limbs(uint32_t* w, const uint32_t* limbs, int n)
{
    if (n <= 4) {
        clear(w);
        w[acc_digit_words - 1] = limb_digits(limbs[0]) << 16 | (n >= 2 ? limb_digits(limbs[1]) : 0);
        if (n >= 3)
            w[acc_digit_words - 2] = limb_digits(limbs[2]) << 16 | (n == 4 ? limb_digits(limbs[3]) : 0);
        return;
    }
    uint16_t lsf[2 * acc_digit_words] = {};
    for (int k = 0; k < n; ++k)
        lsf[2 * acc_digit_words - 1 - k] = static_cast<uint16_t>(limbs[k]);
    limbs_fraction(lsf, w);
}

inline uint32_t first_word(const dec_acc* a)
{
    uint32_t v;
    memcpy(&v, a, sizeof v);
    return v;
}

inline void set_first_word(dec_acc* a, uint32_t v) { memcpy(a, &v, sizeof v); }

} // namespace acc_bcd
