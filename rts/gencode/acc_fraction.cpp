// Normalizing, shifting, comparing and counting the accumulator fraction.
#include <string.h>
#include "gencode/acc_bcd.h"
#include "gencode/acc_primitives.h"

namespace acc_bcd {

// The fraction's bytes (digit pairs, digit 40's pair first) between zero
// bytes: a shift by n digits reads the words n / 2 bytes further on (or
// back), and an odd n moves them one nibble more.
void shift_right(fraction w, int n)
{
    if (n <= 0)
        return;
    if (n >= acc_digit_count_max) {
        clear(w);
        return;
    }
    uint8_t bytes[4 * acc_digit_words + 24] = {};
    memcpy(bytes, w, 4 * acc_digit_words);
    const uint8_t* p = bytes + n / 2;
    if (n % 2 == 0) {
#pragma GCC unroll 5
        for (int i = 0; i < acc_digit_words; ++i)
            w[i] = word_at(p + 4 * i);
    } else {
#pragma GCC unroll 5
        for (int i = 0; i < acc_digit_words; ++i)
            w[i] = word_at(p + 4 * i) >> 4 | uint32_t{p[4 * i + 4]} << 28;
    }
}

void shift_left(fraction w, int n)
{
    if (n <= 0)
        return;
    if (n >= acc_digit_count_max) {
        clear(w);
        return;
    }
    uint8_t bytes[24 + 4 * acc_digit_words] = {};
    memcpy(bytes + 24, w, 4 * acc_digit_words);
    const uint8_t* p = bytes + 24 - n / 2;
    if (n % 2 == 0) {
#pragma GCC unroll 5
        for (int i = 0; i < acc_digit_words; ++i)
            w[i] = word_at(p + 4 * i);
    } else {
#pragma GCC unroll 5
        for (int i = 0; i < acc_digit_words; ++i)
            w[i] = word_at(p + 4 * i) << 4 | uint32_t{p[4 * i - 1]} >> 4;
    }
}

__attribute__((regparm(1))) int left_justify_any(fraction w)
{
    int top = acc_digit_words - 1;
    while (top >= 0 && w[top] == 0)
        --top;
    if (top < 0)
        return -1;
    const int leading_zeros = (acc_digit_words - 1 - top) * 8 + __builtin_clz(w[top]) / 4;
    shift_left(w, leading_zeros);
    return leading_zeros;
}

} // namespace acc_bcd

int acc_left_justify(dec_acc* a)
{
    acc_bcd::fraction w;
    acc_bcd::load(w, a);
    const int leading_zeros = acc_bcd::left_justify(w);
    if (leading_zeros < 0)
        return 0;
    acc_bcd::store(a, w);
    return leading_zeros + 1;
}

int acc_normalize(dec_acc* a)
{
    const int r = acc_left_justify(a);
    a->exponent = r != 0 ? static_cast<uint16_t>(acc_exponent_fixed_point - r) : 0;
    a->kind ^= 0x01;   // fixed mode 0 becomes decimal mode 1
    return r;
}

void acc_shift_right(const dec_acc* src, dec_acc* dst, int n)
{
    acc_bcd::fraction w;
    acc_bcd::load(w, src);
    acc_bcd::shift_right(w, n);
    acc_bcd::store(dst, w);
}
