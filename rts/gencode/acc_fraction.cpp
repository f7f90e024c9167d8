// Normalizing, shifting, comparing and counting the accumulator fraction.
#include "gencode/acc_bcd.h"
#include "gencode/acc_primitives.h"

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

int acc_digit_count(const dec_acc* a, int n)
{
    int words = n <= 0 ? 0 : (n + 7) / 8;
    if (words > acc_digit_words)
        words = acc_digit_words;
    for (int i = acc_digit_words - words; i < acc_digit_words; ++i) {
        if (a->digits[i] != 0)
            return (acc_digit_words - 1 - i) * 8 + 8 - __builtin_ctz(a->digits[i]) / 4;
    }
    return 0;
}
