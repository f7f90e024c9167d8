// The external floating-point digit string into a decimal accumulator: a
// sign character, the mantissa digits, an exponent sign character and the
// exponent digits, read as 0.d1 d2 d3 ... x 10^exponent. ASCII and EBCDIC
// strings read alike: digits are the characters with bit 0x10 set, and "-"
// or the EBCDIC minus 0x60 is a minus sign.
#include <stdint.h>
#include "gencode/acc_primitives.h"
#include "gencode_routines.h"

namespace {

constexpr uint8_t digit_bit = 0x10;
constexpr int64_t exponent_digits_cap = 10000000;   // far past any accumulator exponent

bool is_minus(uint8_t c) { return c == '-' || c == 0x60; }
bool is_digit(uint8_t c) { return (c & digit_bit) != 0; }

void put_digit(dec_acc* a, int index, uint32_t digit)   // index 0 = digit 1
{
    a->digits[acc_digit_words - 1 - index / 8] |= (digit & 0xF) << (28 - 4 * (index % 8));
}

uint32_t load_external(dec_acc* acc, const uint8_t* text, uint32_t length)
{
    acc_clear(acc, acc_mode_dec39);
    const int64_t end = int32_t(length);
    if (end <= 0)
        return acc->kind;
    const bool negative = is_minus(text[0]);
    int64_t pos = 1;
    int64_t skipped = 0;
    while (pos < end && is_digit(text[pos]) && (text[pos] & 0xF) == 0) {
        ++skipped;
        ++pos;
    }
    int kept = 0;
    for (; pos < end && is_digit(text[pos]); ++pos) {
        if (kept < acc_digit_count_max)   // the accumulator holds 40 digits; the rest are dropped
            put_digit(acc, kept++, text[pos]);
    }
    if (kept == 0)   // a zero mantissa: the accumulator stays a (positive) zero
        return acc->kind;
    bool exponent_negative = false;
    if (pos < end)
        exponent_negative = is_minus(text[pos++]);
    int64_t e = 0;
    for (; pos < end; ++pos) {
        e = e * 10 + (text[pos] & 0xF);
        if (e > exponent_digits_cap)
            e = exponent_digits_cap;
    }
    if (exponent_negative)
        e = -e;
    const int64_t biased = e - skipped + acc_exponent_bias;
    acc->kind |= negative ? uint8_t(acc_kind_negative) : uint8_t(0);
    if (biased > int64_t(acc_exponent_overflow) - 1) {
        acc->exponent = acc_exponent_overflow;
        acc->status = acc_status_overflow;
    } else if (biased < 2) {
        acc->exponent = 1;
        acc->status = acc_status_underflow;
    } else {
        acc->exponent = uint16_t(biased);
    }
    return uint32_t(acc->kind) | uint32_t(acc->status) << 8 | uint32_t(acc->exponent) << 16;
}

} // namespace

uint32_t tmc_a501(uint8_t* esi, uint32_t ecx, char* ebp)
{
    return load_external(&work_area_of(ebp)->acc1, esi, ecx);
}
GENCODE_EXPORTS_tmc_a501

uint32_t tmc_a502(uint8_t* esi, uint32_t ecx, char* ebp)
{
    return load_external(&work_area_of(ebp)->acc2, esi, ecx);
}
GENCODE_EXPORTS_tmc_a502
