// Normalizing, shifting, comparing and counting the accumulator fraction.
#include "gencode/acc_bcd.h"
#include "gencode/acc_primitives.h"

namespace acc_bcd {

namespace {

// The digits moved toward digit 40 by `words` whole words and `bits` more
// (a multiple of 4 below 32): straight-line code for each word count.
template <int words>
void shift_right_by(fraction w, unsigned bits)
{
    auto at = [w](int i) { return i < acc_digit_words ? w[i] : 0; };
    if (bits == 0) {
#pragma GCC unroll 5
        for (int i = 0; i < acc_digit_words; ++i)
            w[i] = at(i + words);
        return;
    }
#pragma GCC unroll 5
    for (int i = 0; i < acc_digit_words; ++i)
        w[i] = at(i + words) >> bits | at(i + words + 1) << (32 - bits);
}

template <int words>
void shift_left_by(fraction w, unsigned bits)
{
    auto at = [w](int i) { return i >= 0 ? w[i] : 0; };
    if (bits == 0) {
#pragma GCC unroll 5
        for (int i = acc_digit_words - 1; i >= 0; --i)
            w[i] = at(i - words);
        return;
    }
#pragma GCC unroll 5
    for (int i = acc_digit_words - 1; i >= 0; --i)
        w[i] = at(i - words) << bits | at(i - words - 1) >> (32 - bits);
}

} // namespace

void shift_right(fraction w, int n)
{
    if (n <= 0)
        return;
    const unsigned bits = 4 * static_cast<unsigned>(n % 8);
    switch (n / 8) {
    case 0: return shift_right_by<0>(w, bits);
    case 1: return shift_right_by<1>(w, bits);
    case 2: return shift_right_by<2>(w, bits);
    case 3: return shift_right_by<3>(w, bits);
    case 4: return shift_right_by<4>(w, bits);
    default: return shift_right_by<5>(w, 0);
    }
}

void shift_left(fraction w, int n)
{
    if (n <= 0)
        return;
    const unsigned bits = 4 * static_cast<unsigned>(n % 8);
    switch (n / 8) {
    case 0: return shift_left_by<0>(w, bits);
    case 1: return shift_left_by<1>(w, bits);
    case 2: return shift_left_by<2>(w, bits);
    case 3: return shift_left_by<3>(w, bits);
    case 4: return shift_left_by<4>(w, bits);
    default: return shift_left_by<5>(w, 0);
    }
}

int left_justify_any(fraction w)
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

int acc_compare_digits(const dec_acc* a, const dec_acc* b)
{
    for (int i = acc_digit_words - 1; i >= 0; --i) {
        if (a->digits[i] != b->digits[i])
            return a->digits[i] < b->digits[i] ? 1 : -1;
    }
    return 0;
}
