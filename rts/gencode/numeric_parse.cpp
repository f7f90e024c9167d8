// Numeric-string parsing (_tMc47a0) and the conversions built on it. Every
// character is classified once, in a fixed order (space, digit, sign,
// point, comma, currency, CR/DB, E, anything else), against facts about
// what came before; no index ever passes the text's length.
#include "gencode/numeric_parse.h"
#include "gencode/acc_load_store.h"
#include "gencode/acc_primitives.h"
#include "gencode/edit_characters.h"
#include "gencode/item_formats.h"
#include "gencode_routines.h"
#include "os/name_folding.h"

namespace {

// Only the immediately preceding character is remembered here. Facts that must survive longer,
// such as a space somewhere after the digits, are kept as separate flags in the parser.
enum class last_char : uint8_t { none, digit, comma, point, space, other };

struct parse_limits {
    bool floating;        // the value is wanted as a double
    bool exponent_99;     // exponents limited to +-99
    int digit_limit;      // 31 or 38 mantissa digits
    int kept_digits;      // digits left after the parse: 31, 38 or all 40
};

// A kind whose mode bits are zero is read as a double. It keeps all the digits the accumulator can
// hold, because the conversion in finish() works from them, while the other kinds are cut to 31 or
// 38. digit_limit only decides when too many digits become an error; kept_digits decides what
// stays in the result.
parse_limits limits_of(uint32_t kind)
{
    parse_limits l{};
    l.floating = (kind & acc_mode_mask) == 0;
    l.exponent_99 = !l.floating && (kind & acc_range_mask) == acc_range_standard;
    const bool short_kind = kind == acc_kind_floating || (kind & acc_mode_mask) == acc_mode_dec32;
    l.digit_limit = short_kind ? 31 : 38;
    l.kept_digits = l.floating ? acc_digit_count_max : (kind & acc_mode_mask) == acc_mode_dec32 ? 31 : 38;
    return l;
}

enum : int { test_digit_limit = 31, test_exponent_digit_limit = 16 };
// Accumulation stops once the value reaches this cap, so the largest it can become is 99999999 *
// 10 + 9 = 999999999, which fits uint32_t however many exponent digits the text has.
enum : uint32_t { exponent_value_cap = 100000000 };

struct parser {
    const uint8_t* text;
    uint32_t length;
    uint32_t flags;
    const uint8_t* table;
    const gen_program_record* program;
    const uint8_t* currency;
    uint32_t currency_length;
    parse_limits limits;
    dec_acc* acc;

    uint32_t i = 0;             // the next character
    uint8_t status = 0;
    uint32_t fault = 0;         // test mode: the first fault's position
    // facts
    bool sign_seen = false, trailing = false, negative = false, closed = false;
    bool digit_seen = false, nonzero_seen = false, point_seen = false, currency_seen = false;
    bool space_after_digits = false, space_after_nonzero = false, only_spaces = true;
    bool mantissa_digits = false;
    bool in_exponent = false, exponent_sign_seen = false, exponent_negative = false;
    last_char last = last_char::none;
    // digits
    int count = 0;              // mantissa digits toward the limits
    // For "007.50", written is 2 (7 and 5), pending_zeros is 1 and fraction is 2. count is 5 in
    // strict mode, but 3 in lenient mode, where leading zeros are not counted.
    int written = 0;            // mantissa digits stored, from the first non-zero one
    int written_fraction = 0;   // of those, after the point
    int pending_zeros = 0;      // zeros after the last stored digit
    int fraction = 0;           // every mantissa digit after the point
    int exponent_digits = 0;
    uint32_t exponent_value = 0;

    bool lenient() const { return (flags & parse_lenient) != 0; }
    bool testing() const { return (flags & parse_test) != 0; }
    // True only in test mode, so a normal parse goes on to the end of the text after an error and
    // still builds a value.
    bool done() const { return testing() && fault != 0; }
    uint8_t ch(uint32_t k) const { return text[k]; }
    bool is(uint8_t c, unsigned which) const { return c == table[which]; }

    // A fault at the 1-based position; the scan goes on outside test mode.
    void error_at(uint32_t position)
    {
        status |= parse_status_error;
        if (testing() && fault == 0)
            fault = position;
    }
    void error_here() { error_at(i + 1); }

    uint8_t fold(uint8_t c) const
    {
        if (char_table_is_ebcdic(table))
            return ebcdic_fold_upper(c);
        char one = static_cast<char>(c);
        os_fold_to_upper(&one, 1);   // the fold CBL_TOUPPER uses
        return static_cast<uint8_t>(one);
    }

    void run();
    void space();
    void digit(unsigned d);
    void sign(bool minus);
    void point();
    void comma();
    bool currency_string();
    bool credit_debit();
    bool exponent_mark(uint8_t c);
    void anything_else(uint8_t c);
    void store_digit(unsigned d);
    void finish();
};

void parser::space()
{
    if (!lenient() && (last == last_char::comma || (last == last_char::point && !digit_seen)))
        error_here();
    if (digit_seen)
        space_after_digits = true;
    // Tests stored digits rather than digit_seen, so in lenient mode "0 .5" is accepted while "1
    // .5" is an error in point().
    if (written > 0)
        space_after_nonzero = true;
    last = last_char::space;
}

// Position 1 holds the most significant digit. written keeps rising past the 40 positions although
// nothing more is stored, because finish() needs the full number of digits to place the decimal
// point.
void parser::store_digit(unsigned d)
{
    const bool fraction_digit = point_seen;
    if (written >= 38 && written_fraction < 19 && (flags & parse_exponent) == 0) {
        // Too many integer digits: the most significant one is lost.
        dec_acc shifted = *acc;
        // Digits 2 to 38 move up one place and the new digit takes position 38. written is left
        // alone, so 39 integer digits keep their low 38 at the right scale, with overflow and
        // error reported.
        for (int k = 1; k < 38; ++k)
            acc_set_digit(acc, k, acc_digit(&shifted, k + 1));
        acc_set_digit(acc, 38, d);
        status |= uint8_t(acc_status_overflow) | uint8_t(parse_status_error);
        if (fraction_digit && written_fraction < 38)
            ++written_fraction;
        return;
    }
    ++written;
    if (fraction_digit)
        ++written_fraction;
    if (written <= acc_digit_count_max)
        acc_set_digit(acc, written, d);
}

void parser::digit(unsigned d)
{
    if (trailing || (!lenient() && space_after_digits)) {
        error_here();
    } else if (in_exponent) {
        if (!lenient() && !exponent_sign_seen) {
            error_here();
        } else {
            ++exponent_digits;
            // Without a sign after E, a strict parse reports an error and leaves the digit out of
            // the exponent. In lenient mode "1E5" is accepted.
            if (exponent_value < exponent_value_cap)
                exponent_value = exponent_value * 10 + d;
            if (!lenient() && (exponent_digits >= 5 ||
                               (exponent_digits == 4 && (limits.floating || limits.exponent_99))))
                error_here();
        }
    } else {
        if (point_seen)
            ++fraction;
        // Zeros are held back until a non-zero digit proves them to be inside the number. Leading
        // zeros are dropped, and trailing ones never take up digit positions; finish() adds their
        // number to the exponent instead.
        if (d == 0) {
            if (written > 0)
                ++pending_zeros;
        } else {
            for (; pending_zeros > 0; --pending_zeros)
                store_digit(0);
            store_digit(d);
        }
        if (d != 0)
            nonzero_seen = true;
        if (!lenient() || nonzero_seen) {
            ++count;
            // Test mode answers at the first digit past 31, which is where the
            // string stops being a valid argument.
            if (count > limits.digit_limit || (testing() && count > test_digit_limit))
                error_here();
        }
        mantissa_digits = true;
    }
    digit_seen = true;
    last = last_char::digit;
}

void parser::sign(bool minus)
{
    if (in_exponent) {
        if (exponent_sign_seen || (digit_seen && (flags & parse_trailing_sign) == 0) ||
            (!lenient() && last == last_char::comma))
            error_here();
        exponent_sign_seen = true;
        if (minus)
            exponent_negative = true;
    } else {
        // In strict mode the sign goes before the currency string: with "$" as the currency, "-$5"
        // is accepted and "$-5" is not. A sign directly after a leading point, as in ".-5", is an
        // error in lenient mode too.
        if (sign_seen || (digit_seen && (flags & parse_trailing_sign) == 0) || (point_seen && !digit_seen) ||
            (!lenient() && (last == last_char::comma || (currency_seen && !digit_seen))))
            error_here();
        sign_seen = true;
        if (minus)
            negative = true;
        if (digit_seen)
            trailing = true;
    }
    // The first sign, leading or trailing, uses up the permission for a trailing one, so a later
    // sign after digits, CR or DB is not accepted. This changes the parser's own copy of the
    // flags, so later tests of them see the change.
    flags &= ~parse_trailing_sign;
    last = last_char::other;
}

void parser::point()
{
    // A point after a space that followed digits would be an embedded space.
    if (in_exponent || point_seen || trailing || space_after_nonzero ||
        (!lenient() && (last == last_char::comma || space_after_digits)))
        error_here();
    point_seen = true;
    last = last_char::point;
}

void parser::comma()
{
    // Group size is not checked: "1,2" reads as 12. A strict parse does need a digit directly
    // before the comma, so ",1" and "1,,2" are errors, and finish() rejects a comma at the end.
    const bool allowed = (flags & parse_comma_anywhere) != 0 || ((flags & parse_comma_integer) != 0 && !point_seen);
    if (!lenient() && !(allowed && last == last_char::digit))
        error_here();
    last = last_char::comma;
}

// True when the characters here were taken as (part of) the currency string.
bool parser::currency_string()
{
    if ((flags & parse_currency) == 0 || currency_length == 0 || currency_seen || digit_seen || point_seen ||
        closed)
        return false;
    const uint32_t room = length - i;
    uint32_t matched = 0;
    while (matched < currency_length && matched < room && ch(i + matched) == currency[matched])
        ++matched;
    if (matched < currency_length && (flags & parse_currency_fold) != 0) {
        uint32_t folded = 0;
        // Folding is tried from the start again, not from where the exact match stopped. Equal
        // characters also fold equal, so this result is never shorter than the exact one.
        while (folded < currency_length && folded < room && fold(ch(i + folded)) == fold(currency[folded]))
            ++folded;
        matched = folded;
    }
    if (matched == 0)
        return false;
    // A partial match is consumed and reported at the first differing character: with "USD" as the
    // currency, "USX5" gives position 3. At least one character is taken, so run() moves on.
    if (matched < currency_length) {
        error_at(i + matched + 1);
        i += matched;
        last = last_char::other;
        return true;
    }
    i += matched;
    currency_seen = true;
    last = last_char::other;
    return true;
}

bool parser::credit_debit()
{
    if ((flags & parse_trailing_sign) == 0 || i + 1 >= length)
        return false;
    uint8_t c1 = ch(i), c2 = ch(i + 1);
    uint8_t cr1 = static_cast<uint8_t>(program->credit_text[0]), cr2 = static_cast<uint8_t>(program->credit_text[1]);
    uint8_t db1 = static_cast<uint8_t>(program->debit_text[0]), db2 = static_cast<uint8_t>(program->debit_text[1]);
    if (flags & parse_any_case) {
        c1 = fold(c1), c2 = fold(c2), cr1 = fold(cr1), cr2 = fold(cr2), db1 = fold(db1), db2 = fold(db2);
    }
    const bool credit = c1 == cr1 && c2 == cr2;
    const bool debit = c1 == db1 && c2 == db2;
    if (!credit && !debit)
        return false;
    const bool after_digits = digit_seen && !in_exponent;
    const bool valid = after_digits && (lenient() || last == last_char::space || last == last_char::digit ||
                                        last == last_char::point);
    if (!valid) {
        // Nothing is consumed when this returns true in test mode. The scan still ends, because
        // the recorded position makes done() true before run() takes another step.
        error_here();
        if (testing())
            return true;
    } else {
        trailing = true;
        sign_seen = true;
        // DB makes the value negative in every case; CR does so unless parse_cr_positive is set.
        if (debit || (flags & parse_cr_positive) == 0)
            negative = true;
    }
    i += 2;
    flags &= ~parse_trailing_sign;
    closed = true;
    last = last_char::other;
    return true;
}

bool parser::exponent_mark(uint8_t c)
{
    if ((flags & parse_exponent) == 0 || in_exponent || closed)
        return false;
    const bool upper = is(c, edit_char_upper_e);
    const bool lower = is(c, edit_char_lower_e) && (flags & (parse_any_case | parse_lenient)) != 0;
    if (!upper && !lower)
        return false;
    // No exponent follows a trailing sign: its digits could never be valid.
    const bool valid = digit_seen && !trailing &&
                       (lenient() || last == last_char::space || last == last_char::digit || last == last_char::point);
    if (!valid)
        error_here();
    // Entered even after an error, so that the digits which follow do not join the mantissa.
    // Clearing digit_seen makes finish() demand digits in the exponent too: a strict "1E" is an
    // error at position 3.
    in_exponent = true;
    digit_seen = false;
    point_seen = false;
    space_after_digits = false;
    last = last_char::other;
    return true;
}

void parser::anything_else(uint8_t c)
{
    uint32_t position = i + 1;
    if (testing() && (flags & parse_trailing_sign) != 0) {
        uint8_t f = c, cr = static_cast<uint8_t>(program->credit_text[0]), db = static_cast<uint8_t>(program->debit_text[0]);
        if (flags & parse_any_case)
            f = fold(f), cr = fold(cr), db = fold(db);
        // With "CR" as the credit text, "5CX" in test mode answers 3, not 2.
        if (f == cr || f == db)
            position = i + 2;   // read as the first of two characters
    }
    error_at(position);
    last = last_char::other;
}

void parser::run()
{
    const uint8_t point_char = static_cast<uint8_t>(program->decimal_point);
    const uint8_t comma_char = static_cast<uint8_t>(program->separator);
    while (i < length && !done()) {
        const uint8_t c = ch(i);
        if (is(c, edit_char_space)) {
            space();
        } else {
            only_spaces = false;
            if (char_is_digit(table, c)) {
                digit(static_cast<unsigned>(c - table[edit_char_zero]));
            } else if (is(c, edit_char_plus) || is(c, edit_char_minus)) {
                sign(is(c, edit_char_minus));
            } else if (c == point_char) {
                point();
            } else if (c == comma_char) {
                comma();
            } else if (currency_string() || credit_debit()) {
                // Both calls advance i themselves; falling through to the increment would skip one
                // character more.
                continue;   // they move past what they took
            } else if (!exponent_mark(c)) {
                anything_else(c);
            }
        }
        ++i;
    }
}

void parser::finish()
{
    if (!done()) {
        // Empty text also leaves only_spaces true, so it is zero in lenient mode and an error at
        // position 1 in strict mode.
        const bool no_digits = !digit_seen && !(lenient() && only_spaces);
        if (no_digits || (!lenient() && last == last_char::comma))
            error_at(length + 1);
        else if (testing() && count > test_exponent_digit_limit && exponent_value != 0)
            error_at(length + 1);
    }
    // With no non-zero digit the accumulator stays as acc_clear left it, so "-0" gets no sign and
    // a large exponent on zero causes no overflow.
    if (written > 0) {
        int64_t exponent = exponent_negative ? -int64_t(exponent_value) : int64_t(exponent_value);
        // The bias plus the number of integer digits, moved by the exponent. "12.5" gives bias - 1
        // + 3, "1200" gives bias + 2 + 2, and "1.5E+3" gives bias + 3 - 1 + 2. The sum is clamped
        // before it is narrowed to 16 bits.
        int64_t biased = acc_exponent_bias + exponent + pending_zeros - fraction + written;
        const int64_t low = limits.exponent_99 ? int64_t{acc_exponent_std_min} : int64_t{2};
        const int64_t high = limits.exponent_99 ? int64_t{acc_exponent_std_max} : int64_t{acc_exponent_overflow - 1};
        if (biased < low) {
            biased = 1;
            status |= acc_status_underflow;
        } else if (biased > high) {
            biased = acc_exponent_overflow;
            status |= acc_status_overflow;
        }
        acc->exponent = static_cast<uint16_t>(biased);
        if (negative)
            acc->kind |= acc_kind_negative;
        // Digits beyond the limit are cut off, not rounded. The exponent counts from the first
        // digit, so it stays right.
        for (int k = limits.kept_digits + 1; k <= acc_digit_count_max; ++k)
            acc_set_digit(acc, k, 0);
    }
    acc->status = status;
    if (limits.floating && written > 0) {
        acc->kind = static_cast<uint8_t>((acc->kind & acc_kind_negative) | acc_mode_dec39);
        status = static_cast<uint8_t>(acc_to_float_form(acc) >> 8);
        acc->status = status;
    }
}

} // namespace

uint32_t tmc_47a0(const uint8_t* text, uint32_t length, char* ebp, dec_acc* acc, uint32_t kind,
                  const uint8_t* currency, uint32_t currency_length, uint32_t flags, const uint8_t* table)
{
    kind &= acc_kind_code_mask;
    acc_clear(acc, kind);
    // The values are matched to the members by position, so the order of the first nine members of
    // parser must not change.
    parser p{text, length, flags & parse_flag_mask, table, program_record_of(ebp), currency, currency_length,
             limits_of(kind), acc};
    p.run();
    p.finish();
    if (!p.testing())
        return p.status;
    if (p.fault != 0) {
        if (p.flags & parse_return_position)
            return p.fault;
        acc_load_int32(p.fault, 20, acc, false);
        return 0;
    }
    // Here the parsed value served only to find overflow or underflow; the answer replaces it in
    // the accumulator.
    const int32_t answer = (p.status & acc_status_overflow) ? -1 : (p.status & acc_status_underflow) ? -2 : int32_t{0};
    acc_load_int32(static_cast<uint32_t>(answer), 20, acc, true);
    return 0;
}
GENCODE_EXPORTS_tmc_47a0

// ---- the conversions of alphanumeric data --------------------------------

namespace {

// The result replaces the work area's acc2. The currency pointer may be null because
// currency_string() gives up on a zero length before reading it.
uint32_t convert_display(uint8_t* text, uint32_t length, char* ebp, uint32_t flags, bool ebcdic)
{
    return tmc_47a0(text, length, ebp, &work_area_of(ebp)->acc2, acc_mode_dec39, nullptr, 0, flags,
                    char_table_for(ebcdic));
}

} // namespace

uint32_t tmc_4701(uint8_t* esi, uint32_t ecx, char* ebp) { return convert_display(esi, ecx, ebp, parse_flags_display, false); }
GENCODE_EXPORTS_tmc_4701
uint32_t tmc_4703(uint8_t* esi, uint32_t ecx, char* ebp) { return convert_display(esi, ecx, ebp, parse_flags_display, true); }
GENCODE_EXPORTS_tmc_4703
uint32_t tmc_a701(uint8_t* esi, uint32_t ecx, char* ebp)
{
    // These flags are lenient plus exponent: "1.5e3" gives 1500, while a trailing sign, CR or DB
    // is an error.
    return convert_display(esi, ecx, ebp, parse_flags_float_display, false);
}
GENCODE_EXPORTS_tmc_a701
uint32_t tmc_a702(uint8_t* esi, uint32_t ecx, char* ebp)
{
    return convert_display(esi, ecx, ebp, parse_flags_float_display, true);
}
GENCODE_EXPORTS_tmc_a702
