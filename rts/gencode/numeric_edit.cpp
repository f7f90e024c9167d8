// The edit engine: writes an edited item from right to left, taking digits
// from the end of a digit string. Writes stay within the pattern's print
// width before dest_end; digit positions past the start of the digit string
// read as zeros.
#include "gencode/edit_characters.h"
#include "gencode/numeric_edit.h"

namespace {

bool floats(uint8_t code, uint32_t options)
{
    switch (code) {
    case edit_code_minus: return (options & edit_float_minus) != 0;
    case edit_code_plus: return (options & edit_float_plus) != 0;
    case edit_code_currency: return (options & edit_float_currency) != 0;
    default: return false;
    }
}

struct digit_source {
    const uint8_t* digits;
    int next;    // index of the digit taken next, counting down
    int low;     // digits below this index read as zeros
    uint8_t zero;

    uint8_t take()
    {
        --next;
        return next >= low ? digits[next] : zero;
    }
};

struct writer {
    const edit_pattern& p;
    const edit_characters_in_use& c;
    uint32_t options;
    uint8_t* at;          // one past the byte written next
    // The leading zeros of a suppression or floating field: bytes
    // [run_low, run_high), run_high the left end of the last position that
    // ends a field (a non-zero digit, a point, a 9 ...). Insertion
    // characters between suppressed zeros are part of the run.
    uint8_t* run_low = nullptr;
    uint8_t* run_high;

    writer(const edit_pattern& pattern, const edit_characters_in_use& chars, uint32_t opts, uint8_t* end)
        : p(pattern), c(chars), options(opts), at(end), run_high(end)
    {
    }

    uint8_t space() const { return c.table[edit_char_space]; }
    uint8_t fill() const { return (options & edit_check_protect) != 0 ? c.table[edit_char_asterisk] : space(); }

    // One position of w bytes: ch in its last byte, spaces before it.
    void put(int w, uint8_t ch)
    {
        if (w <= 0)
            return;
        *--at = ch;
        for (int i = 1; i < w; ++i)
            *--at = space();
    }
    void put_currency(int w)
    {
        for (int k = 1; k <= w; ++k)
            *--at = edit_currency_byte(p, c, k);
    }
    // What is to the right stays as written; a run starts afresh.
    void stop()
    {
        run_high = at;
        run_low = nullptr;
    }

    // A pending run of leading zeros: fill, with the floating symbol in its
    // last position.
    void finish_run(bool negative)
    {
        if (run_low == nullptr)
            return;
        for (uint8_t* b = run_low; b < run_high; ++b)
            *b = fill();
        if ((options & edit_float_currency) != 0) {
            for (int k = 1; k <= p.currency_width && run_high - k >= run_low; ++k)
                run_high[-k] = edit_currency_byte(p, c, k);
        } else if (negative && (options & (edit_float_plus | edit_float_minus)) != 0) {
            run_high[-1] = c.table[edit_char_minus];
        } else if ((options & edit_float_plus) != 0) {
            run_high[-1] = c.table[edit_char_plus];
        } else if ((options & edit_float_minus) != 0) {
            run_high[-1] = space();
        }
        run_low = nullptr;
    }
};

void write_zero_image(const edit_pattern& p, uint8_t* dest_end, uint32_t options, const edit_characters_in_use& c)
{
    const bool asterisks = (options & edit_zero_asterisks) != 0;
    const uint8_t fill = asterisks ? c.table[edit_char_asterisk] : c.table[edit_char_space];
    uint8_t* at = dest_end;
    for (int g = p.group_count - 1; g >= 0; --g) {
        const edit_group& e = p.groups[g];
        uint8_t ch = fill;
        if (asterisks && e.code == edit_code_point)
            ch = g == p.exponent_mark ? c.table[edit_char_upper_e] : c.point;
        for (int n = 0; n < e.count * e.width; ++n)
            *--at = ch;
    }
}

} // namespace

void numeric_edit(const edit_pattern& p, uint8_t* dest_end, uint32_t options, const uint8_t* digits,
                  int digit_count, const edit_characters_in_use& c)
{
    if ((options & edit_zero_blank) != 0 && (options & edit_status_nonzero) == 0) {
        write_zero_image(p, dest_end, options, c);
        return;
    }
    const bool exponent = p.exponent_mark >= 0;
    const uint8_t zero = c.table[edit_char_zero];
    // The exponent's digits come from the last eight of the string, the
    // mantissa's from those before them.
    digit_source exp_digits{digits, digit_count, digit_count - edit_exponent_digits, zero};
    digit_source mantissa{digits, exponent ? digit_count - edit_exponent_digits : digit_count, 0, zero};
    if (exp_digits.low < 0)
        exp_digits.low = 0;
    if (mantissa.next < 0)
        mantissa.next = 0;
    bool in_exponent = exponent;
    bool negative = (options & edit_status_negative) != 0;
    const bool value_negative = negative;
    if (in_exponent)
        negative = (options & edit_status_exponent_negative) != 0;

    writer w(p, c, options, dest_end);
    for (int g = p.group_count - 1; g >= 0; --g) {
        const edit_group& e = p.groups[g];
        digit_source& src = in_exponent ? exp_digits : mantissa;
        for (int n = 0; n < e.count; ++n) {
            switch (e.code) {
            case edit_code_digit:
                w.put(e.width, src.take());
                w.stop();
                break;
            case edit_code_credit:
            case edit_code_debit: {
                w.finish_run(negative);
                const uint8_t* text = e.code == edit_code_credit ? c.credit : c.debit;
                w.put(1, negative ? text[1] : w.space());
                w.put(1, negative ? text[0] : w.space());
                w.stop();
                break;
            }
            case edit_code_minus:
            case edit_code_plus:
            case edit_code_currency:
                if (!floats(e.code, options)) {
                    // A fixed symbol ends the field before it.
                    w.finish_run(negative);
                    if (e.code == edit_code_currency)
                        w.put_currency(e.width);
                    else if (negative)
                        w.put(e.width, c.table[edit_char_minus]);
                    else
                        w.put(e.width, c.table[e.code == edit_code_minus ? edit_char_sign_space : edit_char_plus]);
                    w.stop();
                    break;
                }
                [[fallthrough]];
            case edit_code_z:
            case edit_code_asterisk: {
                if (e.width == 0)
                    break;
                const uint8_t d = src.take();
                w.put(e.width, d);
                if (d != zero)
                    w.stop();
                else
                    w.run_low = w.at;
                break;
            }
            case edit_code_space: w.put(e.width, c.table[edit_char_space]); break;
            case edit_code_zero: w.put(e.width, zero); break;
            case edit_code_slash: w.put(e.width, c.table[edit_char_slash]); break;
            case edit_code_comma: w.put(e.width, c.comma); break;
            case edit_code_point:
                // Zeros to the right of the point are digits, not leading zeros.
                if (g == p.exponent_mark) {
                    w.put(e.width, c.table[edit_char_upper_e]);
                    in_exponent = false;
                    negative = value_negative;
                } else {
                    w.put(e.width, c.point);
                }
                w.stop();
                break;
            default:   // V and P: no position
                w.stop();
                break;
            }
        }
    }
    w.finish_run(negative);
}
