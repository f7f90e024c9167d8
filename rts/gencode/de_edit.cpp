// De-editing: a numeric-edited item read back into a decimal accumulator by
// walking its pattern from the right, each source character checked
// against what the editing engine can put at that place (83xx, a6xx). Only
// the pattern's print positions before the source end are read; a source
// that breaks the pattern gives the error result.
#include <string.h>
#include "gencode/acc_primitives.h"
#include "gencode/edit_characters.h"
#include "gencode/item_formats.h"
#include "gencode/numeric_edit.h"
#include "gencode_routines.h"

namespace {

// Nine exponent digits give at most 999999999, which still fits the int in which exponent_mark
// gathers them.
enum : int { digits_kept = 64, exponent_digits_max = 9 };

// The same pattern code may be a fixed or a floating symbol; only the option bit for that code
// tells them apart. A code without its bit is handled as a single fixed position.
bool floats(uint8_t code, uint32_t options)
{
    switch (code) {
    case edit_code_minus: return (options & edit_float_minus) != 0;
    case edit_code_plus: return (options & edit_float_plus) != 0;
    case edit_code_currency: return (options & edit_float_currency) != 0;
    default: return false;
    }
}

bool counts(uint8_t code, uint32_t options)
{
    return code == edit_code_z || code == edit_code_asterisk || floats(code, options);
}

bool inserts(uint8_t code)
{
    return code == edit_code_space || code == edit_code_zero || code == edit_code_comma ||
           code == edit_code_slash;
}

// The state of one walk from right to left. Each handler moves `at` down by the bytes of its
// position, so handlers must run in reverse pattern order. The members without initializers are
// filled by position in numeric_de_edit, so their order here matters.
struct reader {
    const edit_pattern& p;
    const edit_characters_in_use& c;
    uint32_t options;
    bool lenient;
    const uint8_t* start;   // the item's first byte
    const uint8_t* at;      // one past the byte read next
    uint8_t fill;
    bool in_exponent;
    bool in_fraction;
    bool error = false;

    // Digits read, the rightmost first.
    uint8_t digits[digits_kept] = {};
    int digit_count = 0;
    uint8_t exponent_digits[exponent_digits_max] = {};
    int exponent_count = 0;
    bool exponent_negative = false;
    bool negative = false;
    // Reading 12.34 collects 4, 3, 2, 1 and leaves scale at -2, which stands for 1234 x 10^-2.
    int scale = 0;          // the value is the digits x 10^scale

    // The suppression or floating field being read.
    bool in_field = false;
    bool field_floats = false;
    bool leading = false;        // its fill (or symbol) was met: only fill to the left
    bool symbol_seen = false;
    const uint8_t* covered = nullptr;   // the floating currency string reaches down to here

    uint8_t space() const { return c.table[edit_char_space]; }
    bool is_digit(uint8_t b) const { return char_is_digit(c.table, b); }

    // Exponent digits go to their own array and leave the scale alone, since exponent_mark sets
    // the scale from them afterwards.
    void push_digit(unsigned d)
    {
        if (in_exponent) {
            if (exponent_count < exponent_digits_max)
                exponent_digits[exponent_count++] = static_cast<uint8_t>(d);
            return;
        }
        if (digit_count < digits_kept)
            digits[digit_count++] = static_cast<uint8_t>(d);
        if (in_fraction)
            --scale;
    }
    // The walk meets the exponent's sign before the mantissa's. in_exponent decides which of the
    // two a minus belongs to, and exponent_mark clears it between them.
    void set_negative()
    {
        if (in_exponent)
            exponent_negative = true;
        else
            negative = true;
    }

    // Leaving a field: a floating field must have shown its symbol, unless
    // the de-editing is lenient (then the sign or currency is absent).
    void close_field()
    {
        if (in_field && field_floats && !symbol_seen && !lenient)
            error = true;
        // The next field to the left must start with no symbol and no fill seen, or its digits
        // would be refused as standing left of a leading zero.
        in_field = field_floats = leading = symbol_seen = false;
        covered = nullptr;
    }

    // The bytes [from, to) all fill, except those the currency string covers.
    bool all_fill(const uint8_t* from, const uint8_t* to) const
    {
        // A currency string of 3 bytes ending at offset 8 covers offsets 5 to 7, though the
        // position where it was found may be only one byte wide. The positions to its left then
        // meet currency bytes, which must not be held against the fill.
        for (const uint8_t* b = from; b < to; ++b)
            if ((covered == nullptr || b < covered) && *b != fill)
                return false;
        return true;
    }

    bool currency_ends_at(const uint8_t* end) const
    {
        // The string is wider than the position being read, so near the left edge it could
        // otherwise be compared with bytes before the item.
        if (end - p.currency_width < start)
            return false;
        for (int k = 1; k <= p.currency_width; ++k)
            if (end[-k] != edit_currency_byte(p, c, k))
                return false;
        return true;
    }

    // The floating symbol ending at end: the currency string, or the sign.
    bool symbol_at(const uint8_t* end)
    {
        const uint8_t b = end[-1];
        bool found = false;
        // A floating currency symbol is looked for alone; the sign characters are tried only when
        // the currency does not float. A minus is accepted for both floating signs, while a
        // positive value shows '+' under floating plus and a space under floating minus.
        if ((options & edit_float_currency) != 0) {
            found = currency_ends_at(end);
            if (found)
                covered = end - p.currency_width;
        } else if (b == c.table[edit_char_minus]) {
            found = true;
            set_negative();
        } else if ((options & edit_float_plus) != 0) {
            found = b == c.table[edit_char_plus];
        } else {
            found = b == space();   // floating minus, positive
        }
        if (found)
            symbol_seen = leading = true;
        return found;
    }

    // Reads one suppression or floating position. With ZZ9 and " 12", the digit position takes 2,
    // the first Z takes 1, and the second Z meets the space and sets `leading`; a digit further
    // left would then be an error.
    void counting(const edit_group& e)
    {
        const uint8_t* end = at;
        at -= e.width;
        if (!in_field) {
            in_field = true;
            field_floats = floats(e.code, options);
        }
        if (leading) {
            if (!all_fill(at, end))
                error = true;
            return;
        }
        const uint8_t b = end[-1];
        if (is_digit(b)) {
            push_digit(static_cast<unsigned>(b - c.table[edit_char_zero]));
            return;
        }
        // The symbol must be tried before the fill. A positive floating minus shows a space, which
        // can also be the fill; taken as fill it would leave symbol_seen false, and close_field
        // would report an error.
        if (field_floats && symbol_at(end))
            return;
        if (b == fill && all_fill(at, end)) {
            leading = true;
            return;
        }
        error = true;
    }

    // within_float: the field is floating; its symbol may stand here, in
    // place of an insertion character among the leading zeros.
    void insertion(const edit_group& e, bool within_field, bool within_float, uint8_t expected)
    {
        const uint8_t* end = at;
        at -= e.width;
        const uint8_t b = end[-1];
        // Left of the last significant digit the insertion character gives way to fill: Z,ZZ9
        // shows 12 as four spaces and "12", so the comma's place must hold a space.
        if (within_field && leading) {
            if (!all_fill(at, end) && !lenient)
                error = true;
            return;
        }
        if (b == expected)
            return;
        if (within_float) {
            // The insertion character can be met before any floating position of its field.
            // Opening the field here makes close_field ask for the symbol even so.
            if (!in_field) {
                in_field = field_floats = true;
            }
            if (symbol_at(end))
                return;
        }
        if (within_field && b == fill) {
            leading = true;   // a leading zero's place: only fill from here on
            return;
        }
        if (!lenient)
            error = true;
    }

    // A minus makes the value negative under either code. Otherwise a '-' pattern needs the
    // table's sign space and a '+' pattern needs '+'.
    void fixed_sign(const edit_group& e)
    {
        close_field();
        const uint8_t b = *--at;
        if (b == c.table[edit_char_minus])
            set_negative();
        else if (b != (e.code == edit_code_minus ? c.table[edit_char_sign_space] : c.table[edit_char_plus]))
            error = true;
    }

    void fixed_currency(const edit_group& e)
    {
        close_field();
        for (int k = 1; k <= e.width; ++k)
            if (*--at != edit_currency_byte(p, c, k))
                error = true;
    }

    // The two letters mean a negative value, two spaces a positive one; anything else, such as one
    // letter and a space, is an error.
    void credit_debit(const edit_group& e)
    {
        close_field();
        at -= 2;
        const uint8_t* text = e.code == edit_code_credit ? c.credit : c.debit;
        if (at[0] == text[0] && at[1] == text[1])
            set_negative();
        else if (at[0] != space() || at[1] != space())
            error = true;
    }

    void digit()
    {
        close_field();
        const uint8_t b = *--at;
        // In lenient mode a space counts as the digit 0, but only when no sign floats.
        if (is_digit(b))
            push_digit(static_cast<unsigned>(b - c.table[edit_char_zero]));
        else if (lenient && b == space() && (options & (edit_float_plus | edit_float_minus)) == 0)
            push_digit(0);
        else
            error = true;
    }

    // The "E" of the exponent form: what was read is the exponent.
    void exponent_mark(bool mantissa_has_fraction)
    {
        close_field();
        const uint8_t b = *--at;
        if (b != c.table[edit_char_upper_e])
            error = true;
        int x = 0;
        // The digits were stored rightmost first, so the loop runs from the last one stored: E+12
        // is held as 2, 1 and rebuilt as 1, then 12.
        for (int i = exponent_count - 1; i >= 0; --i)
            x = x * 10 + exponent_digits[i];
        // The exponent is the starting scale, and the mantissa's fraction digits then lower it:
        // 1.5E+12 starts at 12, ends at 11, and stands for 15 x 10^11.
        scale = exponent_negative ? -x : x;
        in_exponent = false;
        in_fraction = mantissa_has_fraction;
    }
};

// The zero image of BLANK WHEN ZERO: fill everywhere, or asterisks with
// the points kept.
bool is_zero_image(const edit_pattern& p, const uint8_t* source_end, uint32_t options, const edit_characters_in_use& c)
{
    const bool asterisks = (options & edit_zero_asterisks) != 0;
    const uint8_t fill = asterisks ? c.table[edit_char_asterisk] : c.table[edit_char_space];
    const uint8_t* at = source_end;
    for (int g = p.group_count - 1; g >= 0; --g) {
        const edit_group& e = p.groups[g];
        uint8_t ch = fill;
        // The exponent mark shares the code of the decimal point and is known only by its group
        // index, so its place must show "E" and not the point.
        if (asterisks && e.code == edit_code_point)
            ch = g == p.exponent_mark ? c.table[edit_char_upper_e] : c.point;
        for (int n = 0; n < e.count * e.width; ++n)
            if (*--at != ch)
                return false;
    }
    return true;
}

// Clearing again removes digits that were already stored, so a failed read leaves no partial value
// beside the status.
uint32_t error_result(dec_acc* a)
{
    acc_clear(a, acc_mode_dec39);
    a->status = 1;
    return 1;
}

} // namespace

uint32_t numeric_de_edit(const edit_pattern& p, const uint8_t* source_end, uint32_t options, int alignment,
                         bool lenient, const edit_characters_in_use& c, dec_acc* a)
{
    acc_clear(a, acc_mode_dec39);
    // This has to come before the walk, since a blanked item has spaces where the pattern may
    // demand digits, points or signs.
    if ((options & edit_zero_blank) != 0 && is_zero_image(p, source_end, options, c))
        return 0;

    const bool exponent = p.exponent_mark >= 0;
    bool mantissa_has_fraction = false;
    bool star = (options & edit_check_protect) != 0;
    for (int g = 0; g < p.group_count; ++g) {
        const uint8_t code = p.groups[g].code;
        // The walk reaches the exponent before the mantissa, so it must know beforehand whether
        // mantissa digits start out as fraction digits. Without an exponent the mark is negative
        // and this never holds.
        if (g < p.exponent_mark && (code == edit_code_point || code == edit_code_v))
            mantissa_has_fraction = true;
        star = star || code == edit_code_asterisk;
    }
    // The walk starts to the right of the point only when there is no exponent and the alignment
    // is below 20; digits then count as fraction until a point or V is passed.
    reader r{p,      c, options, lenient, source_end - p.print_width, source_end,
             star ? c.table[edit_char_asterisk] : c.table[edit_char_space], exponent, !exponent && alignment < 20};

    for (int g = p.group_count - 1; g >= 0 && !r.error; --g) {
        const edit_group& e = p.groups[g];
        // An insertion character belongs to a field when a suppression or
        // floating position is the next position to its left.
        bool within_field = false, within_float = false;
        if (inserts(e.code)) {
            for (int h = g - 1; h >= 0; --h) {
                // Neighbouring insertion characters are skipped, so a whole run of them follows
                // the position to its left. In Z,ZZ9 the comma belongs to the Z field and may be
                // fill; in 9,999 it must be present.
                if (!inserts(p.groups[h].code)) {
                    within_field = counts(p.groups[h].code, options);
                    within_float = floats(p.groups[h].code, options);
                    break;
                }
            }
        }
        for (int n = 0; n < e.count && !r.error; ++n) {
            switch (e.code) {
            case edit_code_digit: r.digit(); break;
            case edit_code_credit:
            case edit_code_debit: r.credit_debit(e); break;
            case edit_code_minus:
            case edit_code_plus:
            case edit_code_currency:
                if (!floats(e.code, options)) {
                    if (e.code == edit_code_currency)
                        r.fixed_currency(e);
                    else
                        r.fixed_sign(e);
                    break;
                }
                [[fallthrough]];
            case edit_code_z:
            case edit_code_asterisk: r.counting(e); break;
            case edit_code_space: r.insertion(e, within_field, within_float, c.table[edit_char_space]); break;
            case edit_code_zero: r.insertion(e, within_field, within_float, c.table[edit_char_zero]); break;
            case edit_code_slash: r.insertion(e, within_field, within_float, c.table[edit_char_slash]); break;
            case edit_code_comma: r.insertion(e, within_field, within_float, c.comma); break;
            case edit_code_point:
                if (g == p.exponent_mark) {
                    r.exponent_mark(mantissa_has_fraction);
                } else {
                    r.close_field();
                    if (*--r.at != c.point)
                        r.error = true;
                    r.in_fraction = false;
                }
                break;
            // V takes no byte of the source; it only ends the fraction.
            case edit_code_v:
                r.close_field();
                r.in_fraction = false;
                break;
            default:   // P: a digit place with no position
                r.close_field();
                // Each P shifts the value by one place: 5 read left of two integer P's has scale 2
                // and means 500, while V, two P's and the digit 5 give scale -3, or 0.005.
                r.scale += r.in_fraction ? -1 : 1;
                break;
            }
        }
    }
    // A field at the pattern's left edge has no further position to close it, so a missing
    // floating symbol is found only here, before the error is tested.
    r.close_field();
    if (r.error)
        return error_result(a);

    // The significant digits, most significant first, as 0.d1d2... x 10^e.
    int top = r.digit_count - 1;
    while (top >= 0 && r.digits[top] == 0)
        --top;
    // All digits were zero. The accumulator stays as cleared, and a minus that was read is not
    // carried over.
    if (top < 0)
        return 0;
    const int significant = top + 1;
    // Digits beyond the accumulator's capacity are cut from the right without rounding. The
    // exponent below still counts them, so the magnitude is kept.
    const int kept = significant < acc_digit_count_max ? significant : acc_digit_count_max;
    for (int j = 1; j <= kept; ++j)
        acc_set_digit(a, j, r.digits[top + 1 - j]);
    // For 12.34 there are 4 significant digits and scale -2, so e is 2 and the value is 0.1234 x
    // 10^2.
    const int e = significant + r.scale;
    const int biased = int{acc_exponent_bias} + e;
    // The biased exponent must fit 16 bits with 0 and 0xFFFF left out; outside that range the
    // digits just stored are cleared again.
    if (biased < 1 || biased > 0xFFFE)
        return error_result(a);
    a->exponent = static_cast<uint16_t>(biased);
    if (r.negative)
        a->kind |= acc_kind_negative;
    return 0;
}

namespace {

bool lenient_of(char* fp)
{
    const gen_program_record* program = program_record_of(fp);
    // With no program record the reading is strict.
    return program != nullptr && (program->check_flags & 0x03) != 0;
}

uint32_t de_edit(const uint8_t* pattern_end, const uint8_t* source_end, uint32_t options, uint32_t alignment,
                 char* fp, dec_acc* a, bool ebcdic)
{
    const gen_program_record* program = program_record_of(fp);
    const int length = static_cast<int>(options & edit_length_mask);
    edit_pattern p;
    // Preparation must come first, because the walk takes the groups and the print width from p.
    // The pattern is given by its end, so its start lies `length` bytes lower.
    edit_pattern_prepare(&p, pattern_end - length, length, options, program);
    return numeric_de_edit(p, source_end, options, static_cast<int>(alignment), lenient_of(fp),
                           edit_characters_of(char_table_for(ebcdic), program), a);
}

// External floating-point items, addressed by the starts of the pattern and
// of the item: the exponent form, scale 0.
uint32_t de_edit_external_float(const uint8_t* pattern, const uint8_t* source, uint32_t options, char* fp, dec_acc* a,
                                bool ebcdic)
{
    // Set before the options are used, so that preparing the pattern and reading the item both
    // work with the exponent form.
    options |= edit_exponent_form;
    const gen_program_record* program = program_record_of(fp);
    const int length = static_cast<int>(options & edit_length_mask);
    edit_pattern p;
    edit_pattern_prepare(&p, pattern, length, options, program);
    // The item is given by its start, while the reader wants its end, which is known only once
    // preparation has set the print width.
    return numeric_de_edit(p, source + p.print_width, options, 0, lenient_of(fp),
                           edit_characters_of(char_table_for(ebcdic), program), a);
}

const uint8_t* address(uint32_t eax) { return reinterpret_cast<const uint8_t*>(uintptr_t{eax}); }

} // namespace

uint32_t tmc_8302(uint32_t eax, uint8_t* esi, uint32_t ecx, uint32_t edx, char* ebp)
{
    // ecx carries the options with the pattern length in them, and edx the alignment. The value
    // goes to acc2 of the work area, replacing what was there.
    return de_edit(address(eax), esi, ecx, edx, ebp, &work_area_of(ebp)->acc2, false);
}
GENCODE_EXPORTS_tmc_8302

uint32_t tmc_8304(uint32_t eax, uint8_t* esi, uint32_t ecx, uint32_t edx, char* ebp)
{
    return de_edit(address(eax), esi, ecx, edx, ebp, &work_area_of(ebp)->acc2, true);
}
GENCODE_EXPORTS_tmc_8304

uint32_t tmc_a601(uint32_t eax, uint8_t* esi, uint32_t ecx, char* ebp)
{
    // The result goes to acc1 here and in tmc_a604, but to acc2 in tmc_a603 and tmc_a606, so the
    // two operands of an operation can be loaded side by side.
    return de_edit_external_float(address(eax), esi, ecx, ebp, &work_area_of(ebp)->acc1, false);
}
GENCODE_EXPORTS_tmc_a601

uint32_t tmc_a603(uint32_t eax, uint8_t* esi_or_edi, uint32_t ecx, char* ebp)
{
    return de_edit_external_float(address(eax), esi_or_edi, ecx, ebp, &work_area_of(ebp)->acc2, false);
}
GENCODE_EXPORTS_tmc_a603

uint32_t tmc_a604(uint32_t eax, uint8_t* esi, uint32_t ecx, char* ebp)
{
    return de_edit_external_float(address(eax), esi, ecx, ebp, &work_area_of(ebp)->acc1, true);
}
GENCODE_EXPORTS_tmc_a604

uint32_t tmc_a606(uint32_t eax, uint8_t* esi_or_edi, uint32_t ecx, char* ebp)
{
    return de_edit_external_float(address(eax), esi_or_edi, ecx, ebp, &work_area_of(ebp)->acc2, true);
}
GENCODE_EXPORTS_tmc_a606
