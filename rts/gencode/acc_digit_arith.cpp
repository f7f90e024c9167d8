// Digit routines of decimal multiplication and division: adding and halving
// fractions, and the base-10000 limbs the long multiplication works in.
#include "gencode/acc_bcd.h"
#include "gencode/acc_primitives.h"
#include "gencode/item_formats.h"

int acc_add_digits(const dec_acc* a, const dec_acc* b, dec_acc* dst, int n)
{
    int words = n <= 0 ? 0 : (n + 7) / 8;
    if (words > acc_digit_words)
        words = acc_digit_words;
    const int low = acc_digit_words - words;
    uint32_t sum[acc_digit_words] = {};
    uint32_t carry = 0;
    for (int i = low; i < acc_digit_words; ++i)
        sum[i] = acc_bcd::add_word(a->digits[i], b->digits[i], carry);
    if (carry != 0) {
        // Make room for the carried 1 as digit 1; the lowest digit of the
        // words added falls off.
        for (int i = low; i < acc_digit_words; ++i) {
            uint32_t v = sum[i] >> 4;
            if (i + 1 < acc_digit_words)
                v |= sum[i + 1] << 28;
            sum[i] = v;
        }
        sum[acc_digit_words - 1] |= 0x10000000;
    }
    for (int i = low; i < acc_digit_words; ++i)
        dst->digits[i] = sum[i];
    return carry != 0 ? 1 : 0;
}

int acc_halve_digits(const dec_acc* src, dec_acc* dst)
{
    acc_bcd::fraction w;
    acc_bcd::load(w, src);
    uint32_t odd_above = 0;   // the digit above this word's top digit was odd
    for (int i = acc_digit_words - 1; i >= 0; --i) {
        const uint32_t x = w[i];
        // Each digit halves; an odd digit lends 5 to the digit below it.
        w[i] = ((x >> 1) & 0x77777777u) + ((x & 0x11111110u) >> 4) * 5 + (odd_above ? 0x50000000u : 0);
        odd_above = x & 1;
    }
    int answer = 0;
    if ((w[acc_digit_words - 1] >> 28) == 0) {
        acc_bcd::shift_left(w, 1);
        answer = -1;
    }
    acc_bcd::store(dst, w);
    return answer;
}

namespace {

// Limb j counted from the top (digits 4j+1 .. 4j+4) is one half of a word:
// the high half for even j.
int limb_word(int j) { return acc_digit_words - 1 - j / 2; }

} // namespace

void acc_to_base10000(const dec_acc* a, uint16_t* limbs, int n)
{
    int count = n <= 0 ? 0 : (n + 3) / 4;
    if (count > 10)
        count = 10;
    for (int j = 0; j < count; j += 2) {
        const uint32_t pair = acc_bcd::word_limbs(a->digits[limb_word(j)]);
        limbs[count - 1 - j] = static_cast<uint16_t>(pair >> 16);
        if (j + 1 < count)
            limbs[count - 2 - j] = static_cast<uint16_t>(pair);
    }
}

void acc_from_base10000(dec_acc* a, const uint16_t* limbs, int count)
{
    if (count > 10)
        count = 10;
    // Two limbs to a word from the top; fewer than ten limbs leave the rest
    // cleared. A limb above 9999 keeps its last four digits.
    auto digits = [](unsigned limb) { return acc_bcd::limb_digits(limb > 9999 ? limb % 10000 : limb); };
    acc_bcd::fraction w{};
    const uint16_t* limb = limbs + count;   // one past the top limb
    for (int i = acc_digit_words - 1; limb - limbs >= 2; --i, limb -= 2)
        w[i] = digits(limb[-1]) << 16 | digits(limb[-2]);
    if (limb > limbs)
        w[acc_digit_words - 1 - count / 2] = digits(limb[-1]) << 16;
    acc_bcd::store(a, w);
}
