// Loads of display and unpacked items into the decimal accumulators, in
// every sign convention.
#include "gencode/acc_load_store.h"
#include "gencode/acc_primitives.h"
#include "gencode/item_formats.h"
#include "gencode_routines.h"

// Loads a run of digit bytes into one of the two decimal accumulators of a work area found from
// the caller's frame pointer. The entries pass the item's end, digit count and alignment to load,
// which finds the first digit and the sign for the given sign form. The digits then go through
// acc_load_display, which skips leading zeros, stores the rest from digit 1 down and sets the
// exponent that load returns.
void acc_load_display(const display_digits& d, int alignment, dec_acc* a, bool negative)
{
    // Taking the low nibble drops sign bits held in the high one, so embedded signs need no
    // substitute digit. With sign_at at -1 no index matches and sign_digit is unused.
    auto digit = [&](int i) -> unsigned { return i == d.sign_at ? d.sign_digit : d.first[i] & 0x0F; };
    int i = 0;
    while (i < d.count && digit(i) == 0)
        ++i;
    const int n = d.count - i;
    if (n == 0) {
        // The negative flag is ignored here, so a minus zero loads as positive.
        acc_clear(a, acc_mode_dec39);
        return;
    }
    acc_clear(a, negative ? acc_mode_dec39 | acc_kind_negative : acc_mode_dec39);
    // More than 40 significant digits is outside the contract: the first 40 are kept.
    const int kept = n < acc_digit_count_max ? n : acc_digit_count_max;
    for (int j = 0; j < kept; ++j)
        acc_set_digit(a, j + 1, digit(i + j));
    // Uses n, not kept, so digits dropped past the 40th still count towards the magnitude. For
    // 00123 with alignment 20, n is 3 and the exponent is acc_exponent_bias + 3.
    a->exponent = static_cast<uint16_t>(alignment + n + (acc_exponent_bias - 20));
}

namespace {

// Embedded, overpunch and offset signs share a byte with a digit and are included in the count;
// separate and unpacked signs occupy an extra byte that is not.
enum class sign_form : uint8_t {
    none,
    trailing_embedded,
    trailing_separate,
    leading_embedded,
    leading_separate,
    trailing_unpacked,
    trailing_overpunch,
    leading_overpunch,
    trailing_offset,
    leading_offset,
};

dec_acc* accumulator(char* fp, int which)
{
    arith_work_area* w = work_area_of(fp);
    return which == 1 ? &w->acc1 : &w->acc2;
}

// A sign byte decoded through a table: digit in the low nibble, 0x40 negative.
void decoded_sign(display_digits& d, bool& negative, int at, const byte_table& table)
{
    const uint8_t decoded = table[d.first[at]];
    // The index is relative to d.first, so d.first must be final before this call.
    d.sign_at = at;
    d.sign_digit = decoded & 0x0F;
    negative = (decoded & 0x40) != 0;
}

uint32_t load(const uint8_t* end, uint32_t count, uint32_t alignment, char* fp, int which, sign_form form)
{
    const int n = static_cast<int>(count);
    display_digits d{end - n, n, -1, 0};
    bool negative = false;
    switch (form) {
    case sign_form::none:
        break;
    case sign_form::trailing_embedded:
        negative = embedded_sign_negative(end[-1]);
        break;
    case sign_form::trailing_separate:
        // The sign is the last byte, so the digits end one byte earlier: for 123- with count 3,
        // they start at end - 4.
        d.first = end - 1 - n;
        negative = separate_sign_negative(end[-1]);
        break;
    case sign_form::trailing_unpacked:
        d.first = end - 1 - n;
        negative = unpacked_sign_byte_negative(end[-1]);
        break;
    case sign_form::leading_embedded:
        negative = embedded_sign_negative(d.first[0]);
        break;
    case sign_form::leading_separate:
        // The sign lies just before the digits, at end - n - 1.
        negative = separate_sign_negative(d.first[-1]);
        break;
    case sign_form::trailing_overpunch:
        decoded_sign(d, negative, n - 1, overpunch_decode);
        break;
    case sign_form::leading_overpunch:
        decoded_sign(d, negative, 0, overpunch_decode);
        break;
    case sign_form::trailing_offset:
        decoded_sign(d, negative, n - 1, offset_sign_decode);
        break;
    case sign_form::leading_offset:
        decoded_sign(d, negative, 0, offset_sign_decode);
        break;
    }
    dec_acc* a = accumulator(fp, which);
    acc_load_display(d, static_cast<int>(alignment), a, negative);
    return a->exponent;
}

} // namespace

#define DISPLAY_LOAD(symbol, which, form)                                                  \
    uint32_t symbol(uint8_t* item_end, uint32_t ecx, uint32_t edx, char* ebp)              \
    {                                                                                      \
        return load(item_end, ecx, edx, ebp, which, sign_form::form);                      \
    }

DISPLAY_LOAD(tmc_3302, 1, none)
DISPLAY_LOAD(tmc_3304, 1, trailing_embedded)
DISPLAY_LOAD(tmc_3306, 1, trailing_separate)
DISPLAY_LOAD(tmc_3308, 1, leading_embedded)
DISPLAY_LOAD(tmc_3310, 1, leading_separate)
DISPLAY_LOAD(tmc_3312, 2, none)
GENCODE_EXPORTS_tmc_3312
DISPLAY_LOAD(tmc_3314, 2, trailing_embedded)
GENCODE_EXPORTS_tmc_3314
DISPLAY_LOAD(tmc_3316, 2, trailing_separate)
GENCODE_EXPORTS_tmc_3316
DISPLAY_LOAD(tmc_3318, 2, leading_embedded)
GENCODE_EXPORTS_tmc_3318
DISPLAY_LOAD(tmc_3320, 2, leading_separate)
GENCODE_EXPORTS_tmc_3320
DISPLAY_LOAD(tmc_3361, 1, trailing_unpacked)
DISPLAY_LOAD(tmc_3371, 2, trailing_unpacked)
DISPLAY_LOAD(tmc_3404, 1, trailing_overpunch)
DISPLAY_LOAD(tmc_3408, 1, leading_overpunch)
DISPLAY_LOAD(tmc_3414, 2, trailing_overpunch)
DISPLAY_LOAD(tmc_3418, 2, leading_overpunch)
DISPLAY_LOAD(tmc_3461, 1, trailing_offset)
DISPLAY_LOAD(tmc_3463, 1, leading_offset)
DISPLAY_LOAD(tmc_3471, 2, trailing_offset)
DISPLAY_LOAD(tmc_3473, 2, leading_offset)

// Accumulator 2 := the last min(length, 39) digits of a display item given by its start.
uint32_t tmc_3341(uint8_t* start, uint32_t length, char* ebp)
{
    // The end stays at start + length, so a longer item loses its leading digits: with length 45
    // the first 6 are skipped.
    const uint32_t n = length < 39 ? length : 39;
    return load(start + length, n, 20, ebp, 2, sign_form::none);
}

// Accumulator 2 := an overpunch trailing-sign item given by its start.
uint32_t tmc_3412(uint8_t* start, uint32_t length, uint32_t edx, char* ebp)
{
    return load(start + length, length, edx, ebp, 2, sign_form::trailing_overpunch);
}

uint32_t tmc_3411(uint8_t* start, uint32_t length, char* ebp)
{
    // Alignment 20 cancels the 20 subtracted in the exponent, so the item loads as a whole number.
    return tmc_3412(start, length, 20, ebp);
}
