// Clearing an accumulator and setting it to one.
#include <string.h>
#include "gencode/acc_bcd.h"
#include "gencode/acc_primitives.h"

namespace {

constexpr uint32_t digit_one_word = 0x10000000;    // digit 1 = 1 in the top word
constexpr uint32_t exponent_one_high = 0x80000000;  // E = 0x8000 in the first word
constexpr uint32_t double_one_high = 0x3FF00000;    // high word of the double 1.0

} // namespace

uint32_t acc_clear(dec_acc* a, uint32_t kind)
{
    acc_bcd::set_first_word(a, kind);
    memset(a->digits, 0, sizeof a->digits);
    return kind;
}

void acc_set_one(dec_acc* a, uint32_t mode)
{
    memset(a->digits, 0, sizeof a->digits);
    if ((mode & acc_mode_mask) != 0) {
        acc_bcd::set_first_word(a, mode | exponent_one_high);
        a->digits[4] = digit_one_word;
        return;
    }
    // Floating form: the double 1.0 in bytes 16-23, written as its bits.
    acc_bcd::set_first_word(a, mode);
    a->digits[4] = double_one_high;
}

void acc_set_one_fixed(dec_acc* a, uint32_t mode)
{
    memset(a->digits, 0, sizeof a->digits);
    a->digits[4] = digit_one_word;
    acc_bcd::set_first_word(a, mode | exponent_one_high);
}
