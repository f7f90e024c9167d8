// Stores of accumulator 2 into display and unpacked items, in every sign
// convention.
#include "gencode/acc_load_store.h"
#include <stdint.h>
#include "gencode/acc_primitives.h"
#include "gencode/item_formats.h"
#include "gencode_routines.h"

// Turns the number in accumulator 2 into one digit per byte and then applies the item's sign. Each
// exported entry fixes a sign form and character set and passes them to store, store_padded or
// store_unpacked. These take their source from acc_store_source, let acc_store_display write the
// digits, and derive the sign from its return value. Digits must be written before an embedded
// sign, which rewrites a finished digit byte. Conversion and rounding results go to the work
// area's scratch accumulator, so a returned source pointer is good only until scratch is next
// written.
const dec_acc* acc_store_source_prepared(arith_work_area* w, int alignment)
{
    dec_acc* a = &w->acc2;
    if (acc_is_floating(a)) {
        // Converted on the side: accumulator 2 stays as it is for the next store.
        float_form_to_decimal(a, &w->scratch);
        a = &w->scratch;
    }
    // Digit positions are counted from the first significant digit, so a fixed form is normalized
    // first. This happens in place and may change how accumulator 2 is held.
    if (acc_is_fixed(a))
        acc_normalize(a);
    // Zero and the overflow exponent are passed through unrounded, whatever the rounding bits say.
    if (a->exponent != 0 && a->exponent != acc_exponent_overflow &&
        (a->kind & (acc_kind_round | acc_mode_round38)) != 0) {
        // Rounding into scratch keeps accumulator 2 unrounded, so a later store at another
        // alignment starts from the full digits.
        acc_round(a, &w->scratch, 0, alignment, -1);
        return &w->scratch;
    }
    return a;
}

namespace {

// Accumulator digit j (1-40), or 0 outside the fraction.
unsigned digit_or_zero(const dec_acc* a, int j)
{
    // Positions left of the first digit or right of the last read as 0, which supplies both
    // leading and trailing zeros of an item.
    return j >= 1 && j <= acc_digit_count_max ? acc_digit(a, j) : 0;
}

// Digits of a down to the item's last place at the alignment; zero has none.
int digits_to_place(const dec_acc* a, int alignment)
{
    if (a->exponent == 0)
        return 0;
    // Alignment 20 is the units place and each decimal place lowers it by one. For 123.45, with
    // three integer digits, alignment 20 gives 3 and alignment 18 gives 5. The result is zero or
    // negative when the whole value lies below the item's last place.
    return int{a->exponent} - (acc_exponent_bias - 20) - alignment;
}

} // namespace

namespace {

// The exponent form: the first n digits of a right-aligned in the 40
// positions before the last 8, and |x| right-aligned in those 8, where
// x = e - n - s + 20 is the exponent the item shows (value = 0.d1d2... x
// 10^e). A zero shows zero digits and exponent 0.
uint32_t store_exponent_form(uint8_t* end, int n, int alignment, const dec_acc* a, uint32_t k, uint8_t zone)
{
    if (n > acc_digit_count_max)
        n = acc_digit_count_max;
    uint8_t* mantissa_end = end - store_exponent_digits;
    // All 40 positions are filled, not just n, so the bytes before a short mantissa are zeros
    // rather than old contents.
    for (int p = 0; p < acc_digit_count_max; ++p)
        mantissa_end[-1 - p] = zone;
    for (int p = 0; p < store_exponent_digits; ++p)
        end[-1 - p] = zone;
    if (a->exponent == 0)
        return 0;
    bool nonzero = false;
    for (int j = 1; j <= n; ++j) {
        const unsigned d = acc_digit(a, j);
        nonzero = nonzero || d != 0;
        // Digit 1 lands n bytes before mantissa_end and digit n directly before it. Digits after
        // the nth are cut off, not rounded.
        mantissa_end[j - n - 1] = static_cast<uint8_t>(zone + d);
    }
    if (!nonzero)
        return 0;
    // The n digits are read as an integer with its last place at the alignment. For 123.45 with n
    // = 5 and alignment 20, x = 3 - 5 - 20 + 20 = -2, that is 12345 x 10^-2.
    const int64_t x = int64_t{a->exponent} - acc_exponent_bias - n - alignment + 20;
    uint64_t magnitude = static_cast<uint64_t>(x < 0 ? -x : x);
    // The digit loop below divides magnitude down to 0, so the range test needs its own copy.
    const uint64_t shown = magnitude;
    for (int p = 0; p < store_exponent_digits && magnitude != 0; ++p, magnitude /= 10)
        end[-1 - p] = static_cast<uint8_t>(zone + magnitude % 10);
    uint32_t r = acc_negative(a) ? store_negative : store_nonzero;
    if (x < 0)
        r |= store_exponent_negative;
    // 10^k - 1 is the largest exponent k digits show; past 18 digits every
    // exponent an accumulator can have fits.
    if (k <= 18) {
        // With k = 2 the limit is 99, so an exponent of 100 is flagged high and -100 low. The flag
        // is only reported; the digits are already written in full. The bound of 18 keeps the
        // power within 64 bits.
        uint64_t limit = 1;
        for (uint32_t i = 0; i < k; ++i)
            limit *= 10;
        limit -= 1;
        if (shown > limit)
            r |= x < 0 ? store_exponent_low : store_exponent_high;
    }
    return r;
}

} // namespace

// Returns 0 when all the digits written are zero, otherwise a sign code. A non-zero exponent_mode
// selects the exponent form, with the number of exponent digits in its masked bits.
uint32_t acc_store_display(uint8_t* end, int count, int alignment, const dec_acc* a, uint32_t exponent_mode,
                           uint8_t zone)
{
    if (exponent_mode != 0)
        return store_exponent_form(end, count, alignment, a, exponent_mode & store_exponent_digit_mask, zone);
    const int k = digits_to_place(a, alignment);
    bool nonzero = false;
    // Digits go in from the right, and those above the item are dropped without notice: 1234 in
    // three places at alignment 20 becomes 234.
    for (int p = 0; p < count; ++p) {
        const unsigned d = digit_or_zero(a, k - p);
        nonzero = nonzero || d != 0;
        end[-1 - p] = static_cast<uint8_t>(zone + d);
    }
    // The test is on the stored digits, not the value, so -0.4 stored as an integer reports zero
    // and gets no minus sign.
    if (!nonzero)
        return 0;
    return acc_negative(a) ? store_negative : store_nonzero;
}

// Gives the last limit digits, at the alignment, as a binary number. For 12345 at alignment 20
// with limit 3, k is 5, from is 3 and the result is 345. The sign is ignored. Up to nine digits
// fit in the 32-bit result; longer runs wrap.
uint32_t acc_integer_low_digits(const dec_acc* a, int alignment, int limit)
{
    const int k = digits_to_place(a, alignment);
    if (k <= 0 || k > acc_digit_count_max)
        return 0;
    const int from = k > limit ? k - limit + 1 : 1;
    uint32_t v = 0;
    for (int j = from; j <= k; ++j)
        v = v * 10 + acc_digit(a, j);
    return v;
}

namespace {

// Embedded, overpunch, 10 and negative_only forms change a digit byte in place. The separate forms
// take one byte more than the digit count.
enum class sign_form : uint8_t {
    none,
    trailing_embedded,
    trailing_separate,
    leading_embedded,
    leading_separate,
    trailing_overpunch,
    leading_overpunch,
    trailing_plus_10,
    leading_plus_10,
    trailing_minus_10,
    leading_minus_10,
    trailing_negative_only,
    leading_negative_only,
};

// The ebcdic flag is needed besides the three bytes because an embedded sign is formed differently
// in the two sets.
struct charset {
    uint8_t zone, plus, minus;
    bool ebcdic;
};
constexpr charset ascii{ascii_zero, ascii_plus, ascii_minus, false};
constexpr charset ebcdic{ebcdic_zero, ebcdic_plus, ebcdic_minus, true};

uint32_t store(uint8_t* end, uint32_t count, uint32_t alignment, char* fp, sign_form form, const charset& cs)
{
    const int n = static_cast<int>(count);
    const dec_acc* a = acc_store_source(work_area_of(fp), static_cast<int>(alignment));
    const bool trailing_separate = form == sign_form::trailing_separate;
    // item_end lies after a trailing separate sign, so the digits stop one byte earlier. The count
    // leaves the sign byte out.
    uint8_t* digits_end = trailing_separate ? end - 1 : end;
    const uint32_t r = acc_store_display(digits_end, n, static_cast<int>(alignment), a, 0, cs.zone);
    // Taken from the stored digits rather than the accumulator, so a negative value cut to zero is
    // signed as positive.
    const bool negative = (r & store_sign_bit) != 0;
    uint8_t* last = digits_end - 1;
    uint8_t* first = digits_end - n;
    // In EBCDIC both signs replace the zone: F5 becomes C5 for plus and D5 for minus. In ASCII a
    // positive digit stays as it is.
    auto embed = [&](uint8_t* b) {
        if (cs.ebcdic)
            *b &= negative ? 0xDF : 0xCF;
        else if (negative)
            *b += ascii_negative_zone_add;
    };
    // The index is the digit, plus 0x40 when negative, so -5 looks up entry 0x45.
    auto recode = [&](uint8_t* b, const byte_table& table) {
        *b = table[(*b & 0x0F) | (negative ? 0x40 : 0)];
    };
    switch (form) {
    case sign_form::none:
        break;
    case sign_form::trailing_embedded:
        embed(last);
        break;
    case sign_form::leading_embedded:
        embed(first);
        break;
    case sign_form::trailing_separate:
        *digits_end = negative ? cs.minus : cs.plus;
        break;
    case sign_form::leading_separate:
        // The sign goes before the first digit, so the item starts one byte earlier than its digit
        // count suggests.
        first[-1] = negative ? cs.minus : cs.plus;
        break;
    case sign_form::trailing_overpunch:
        recode(last, overpunch_encode);
        break;
    case sign_form::leading_overpunch:
        recode(first, overpunch_encode);
        break;
    case sign_form::trailing_negative_only:
        recode(last, overpunch_negative_only_encode);
        break;
    case sign_form::leading_negative_only:
        recode(first, overpunch_negative_only_encode);
        break;
    // For these four forms only a negative digit is changed: an ASCII 5, 0x35, becomes 0x45 with
    // plus and 0x25 with minus.
    case sign_form::trailing_plus_10:
        *last += negative ? 0x10 : 0;
        break;
    case sign_form::leading_plus_10:
        *first += negative ? 0x10 : 0;
        break;
    case sign_form::trailing_minus_10:
        *last -= negative ? 0x10 : 0;
        break;
    case sign_form::leading_minus_10:
        *first -= negative ? 0x10 : 0;
        break;
    }
    return r;
}

// n digits then m - n pad bytes, or the first m of the n digits.
uint32_t store_padded(uint8_t* start, uint32_t n, uint32_t m, uint32_t alignment, char* fp, const charset& cs,
                      uint8_t pad)
{
    // The caller passes the start here, while store needs the end of the digits, hence start + n.
    if (m >= n) {
        const uint32_t r = store(start + n, n, alignment, fp, sign_form::none, cs);
        for (uint32_t i = n; i < m; ++i)
            start[i] = pad;
        return r;
    }
    // Raising the alignment by n - m drops the low digits. With n = 5, m = 3 and alignment 18,
    // 123.45 is stored at alignment 20 as 123. The returned status then covers just those m
    // digits.
    return store(start + m, m, alignment + (n - m), fp, sign_form::none, cs);
}

// Unpacked items: binary digits, and a trailing sign byte when signed.
uint32_t store_unpacked(uint8_t* end, uint32_t count, uint32_t alignment, char* fp, uint8_t positive_sign)
{
    const int n = static_cast<int>(count);
    const dec_acc* a = acc_store_source(work_area_of(fp), static_cast<int>(alignment));
    // A positive_sign of 0 means an unsigned item: no sign byte is written and the digits run up
    // to end.
    if (positive_sign == 0)
        return acc_store_display(end, n, static_cast<int>(alignment), a, 0, 0);
    const uint32_t r = acc_store_display(end - 1, n, static_cast<int>(alignment), a, 0, 0);
    end[-1] = (r & store_sign_bit) != 0 ? uint8_t{unpacked_sign_negative} : positive_sign;
    return r;
}

} // namespace

// Register-named parameters: ecx is the digit count without a separate sign, edx the alignment,
// and ebp leads to the work area.
#define DISPLAY_STORE(symbol, form, cs)                                                    \
    uint32_t symbol(uint8_t* item_end, uint32_t ecx, uint32_t edx, char* ebp)              \
    {                                                                                      \
        return store(item_end, ecx, edx, ebp, sign_form::form, cs);                        \
    }

DISPLAY_STORE(tmc_3332, none, ascii)
GENCODE_EXPORTS_tmc_3332
DISPLAY_STORE(tmc_3334, trailing_embedded, ascii)
GENCODE_EXPORTS_tmc_3334
DISPLAY_STORE(tmc_3336, trailing_separate, ascii)
GENCODE_EXPORTS_tmc_3336
DISPLAY_STORE(tmc_3338, leading_embedded, ascii)
GENCODE_EXPORTS_tmc_3338
DISPLAY_STORE(tmc_3340, leading_separate, ascii)
GENCODE_EXPORTS_tmc_3340
DISPLAY_STORE(tmc_3348, none, ebcdic)
GENCODE_EXPORTS_tmc_3348
DISPLAY_STORE(tmc_3350, trailing_embedded, ebcdic)
GENCODE_EXPORTS_tmc_3350
DISPLAY_STORE(tmc_3352, trailing_separate, ebcdic)
GENCODE_EXPORTS_tmc_3352
DISPLAY_STORE(tmc_3354, leading_embedded, ebcdic)
GENCODE_EXPORTS_tmc_3354
DISPLAY_STORE(tmc_3356, leading_separate, ebcdic)
GENCODE_EXPORTS_tmc_3356
DISPLAY_STORE(tmc_3434, trailing_overpunch, ascii)
DISPLAY_STORE(tmc_3438, leading_overpunch, ascii)
DISPLAY_STORE(tmc_3489, trailing_plus_10, ascii)
DISPLAY_STORE(tmc_3491, leading_plus_10, ascii)
DISPLAY_STORE(tmc_3493, trailing_minus_10, ascii)
DISPLAY_STORE(tmc_3495, leading_minus_10, ascii)
DISPLAY_STORE(tmc_3497, trailing_negative_only, ascii)
DISPLAY_STORE(tmc_3499, leading_negative_only, ascii)

uint32_t tmc_3343(uint8_t* start, uint32_t n, uint32_t m, uint32_t edx, char* ebp)
{
    return store_padded(start, n, m, edx, ebp, ascii, ascii_space);
}
GENCODE_EXPORTS_tmc_3343

uint32_t tmc_3359(uint8_t* start, uint32_t n, uint32_t m, uint32_t edx, char* ebp)
{
    return store_padded(start, n, m, edx, ebp, ebcdic, ebcdic_space);
}
GENCODE_EXPORTS_tmc_3359

uint32_t tmc_3391(uint8_t* item_end, uint32_t ecx, uint32_t edx, char* ebp)
{
    return store_unpacked(item_end, ecx, edx, ebp, 0);
}

uint32_t tmc_3393(uint8_t* item_end, uint32_t ecx, uint32_t edx, char* ebp)
{
    return store_unpacked(item_end, ecx, edx, ebp, unpacked_sign_positive_b);
}

uint32_t tmc_3395(uint8_t* item_end, uint32_t ecx, uint32_t edx, char* ebp)
{
    return store_unpacked(item_end, ecx, edx, ebp, unpacked_sign_positive_c);
}
