// Classifying a value: its sign, magnitude class, whether it has a fraction,
// whether it is odd or exactly one, and the accumulator's status byte.
#include "gencode/acc_class_word.h"
#include <string.h>
#include "gencode/acc_primitives.h"

namespace {

// High words of abs(v) above which a double is in the next magnitude class:
// those of 1.0 and of 10^9, 10^18 and 10^38 cut to their high word.
constexpr uint32_t high_word_one = 0x3FF00000;
constexpr uint32_t high_word_above_1e9 = 0x41CDCD65;
constexpr uint32_t high_word_above_1e18 = 0x43ABC16D;
constexpr uint32_t high_word_above_1e38 = 0x47D2CED3;
constexpr uint32_t high_word_exponent_all_ones = 0x7FF00000;
constexpr double two_to_52 = 4503599627370496.0;

// Digit k (1 = the most significant) of the 40.
unsigned digit(const dec_acc* a, int k)
{
    const int index = k - 1;
    return (a->digits[acc_digit_words - 1 - index / 8] >> (28 - 4 * (index % 8))) & 0xF;
}

bool is_fixed_form(const dec_acc* a)
{
    return (a->kind & acc_mode_mask) == 0 && (a->kind & acc_kind_code_mask) != acc_kind_floating;
}

uint32_t decimal_class(const dec_acc* a)
{
    uint32_t word = (a->kind & acc_kind_negative) ? class_negative : 0;
    if (a->exponent == 0)   // the value zero
        return word;
    const int x = int(a->exponent) - 0x8000;   // power of ten of digit 1
    if (x < 0)
        return word | class_fraction;          // no integer digits
    word |= x >= 38 ? class_magnitude_more
          : x >= 18 ? class_magnitude_38
          : x >= 9  ? class_magnitude_18
                    : class_magnitude_9;
    const int units = x + 1;                   // the digit of the units
    for (int k = units + 1; k <= acc_digit_count_max; ++k) {
        if (digit(a, k) != 0)
            return word | class_fraction;
    }
    if (units <= acc_digit_count_max && (digit(a, units) & 1)) {
        word |= class_odd;
        if (units == 1 && digit(a, 1) == 1)   // the digits after it are all zero
            word |= class_one;
    }
    return word;
}

} // namespace

uint32_t intrinsic_double_class(double v)
{
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    const uint32_t high = uint32_t(bits >> 32) & 0x7FFFFFFF;
    const bool negative = (bits >> 63) != 0;
    const uint64_t magnitude_bits = bits & ~(uint64_t(1) << 63);
    if (magnitude_bits == 0)
        return 0;
    if (high >= high_word_exponent_all_ones) {
        if (magnitude_bits > (uint64_t(high_word_exponent_all_ones) << 32))
            return class_invalid;   // NaN
        return class_infinite | (negative ? class_negative : 0);
    }
    uint32_t word = negative ? class_negative : 0;
    if (high > high_word_above_1e38)
        word |= class_magnitude_more;
    else if (high > high_word_above_1e18)
        word |= class_magnitude_38;
    else if (high > high_word_above_1e9)
        word |= class_magnitude_18;
    else if (high >= high_word_one)
        word |= class_magnitude_9;
    const double a = negative ? -v : v;
    if (a < two_to_52) {   // every double from 2^52 up is an integer
        const int64_t n = int64_t(a);
        if (double(n) != a)
            word |= class_fraction;
        else if (n & 1)
            word |= n == 1 ? class_one : class_odd;
    }
    return word;
}

uint32_t intrinsic_acc_class(dec_acc* acc)
{
    uint32_t word;
    if ((acc->kind & acc_kind_code_mask) == acc_kind_floating) {
        double v;
        memcpy(&v, reinterpret_cast<const uint8_t*>(acc) + acc_float_offset, sizeof v);
        word = intrinsic_double_class(v);
    } else {
        if (is_fixed_form(acc))
            acc_normalize(acc);
        word = decimal_class(acc);
    }
    return word | (uint32_t(acc->status) << class_status_shift);
}
