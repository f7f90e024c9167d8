// Preparing an edit pattern: its bytes become groups of print positions, the
// first currency marker is resolved to a currency string, and the print
// width is counted. Nothing past the pattern's length is read.
#include <string.h>
#include "gencode/edit_characters.h"
#include "gencode/numeric_edit.h"

namespace {

enum : int { currency_inline_max = 12, currency_pointer_max = 32, program_currency_max = 31 };

// The program's own currency string: inline below format level 5, else
// through the pointer; NUL-terminated in both places.
void program_currency(const gen_program_record* program, const uint8_t** s, int* length)
{
    *s = nullptr;
    *length = 0;
    if (program == nullptr)
        return;
    if (program->version < 5) {
        *s = reinterpret_cast<const uint8_t*>(program->currency_inline);
        *length = static_cast<int>(strnlen(program->currency_inline, currency_inline_max));
    } else if (program->currency_symbol != nullptr) {
        *s = reinterpret_cast<const uint8_t*>(program->currency_symbol);
        *length = static_cast<int>(strnlen(program->currency_symbol, currency_pointer_max));
    }
}

uint8_t width_of(uint8_t code, int currency_width)
{
    switch (code) {
    case edit_code_v:
    case edit_code_p: return 0;
    case edit_code_credit:
    case edit_code_debit: return 2;
    case edit_code_currency: return static_cast<uint8_t>(currency_width);
    default: return 1;
    }
}

} // namespace

void edit_pattern_prepare(edit_pattern* p, const uint8_t* start, int length, uint32_t options,
                          const gen_program_record* program)
{
    p->group_count = 0;
    p->print_width = 0;
    p->exponent_mark = -1;
    program_currency(program, &p->currency, &p->currency_length);
    p->currency_width = p->currency_length;
    bool marker_seen = false;
    for (int i = 0; i < length;) {
        const uint8_t b = start[i++];
        uint8_t code = b >> 4;
        const uint8_t count = static_cast<uint8_t>((b & 0x0F) + 1);
        if (code == edit_code_currency_marker) {
            if (!marker_seen) {
                marker_seen = true;
                if (i < length && start[i] >= 1 && start[i] <= program_currency_max) {
                    p->currency_width = start[i] + 1;
                    ++i;
                } else {
                    p->currency = start + i;
                    int n = 0;
                    while (i + n < length && start[i + n] != 0)
                        ++n;
                    p->currency_length = n;
                    p->currency_width = n;
                    i += n + 1;
                }
            }
            code = edit_code_currency;
        }
        p->groups[p->group_count++] = edit_group{code, count, 0};
    }
    // The currency string fills the first currency position; the others of
    // a floating field are one byte each.
    int width = 0;
    bool currency_placed = false;
    for (int g = 0; g < p->group_count; ++g) {
        edit_group& e = p->groups[g];
        e.width = width_of(e.code, p->currency_width);
        if (e.code == edit_code_currency && !currency_placed) {
            currency_placed = true;
            if (e.count > 1) {
                for (int k = p->group_count; k > g + 1; --k)
                    p->groups[k] = p->groups[k - 1];
                ++p->group_count;
                p->groups[g + 1] = edit_group{e.code, static_cast<uint8_t>(e.count - 1), 0};
                e.count = 1;
            }
        } else if (e.code == edit_code_currency) {
            e.width = 1;
        }
        width += e.count * e.width;
        if ((options & edit_exponent_form) != 0 && e.code == edit_code_point)
            p->exponent_mark = g;
    }
    p->print_width = width;
}

edit_characters_in_use edit_characters_of(const uint8_t* table, const gen_program_record* program)
{
    edit_characters_in_use c{};
    c.table = table;
    if (program != nullptr) {
        c.point = static_cast<uint8_t>(program->decimal_point);
        c.comma = static_cast<uint8_t>(program->separator);
        memcpy(c.credit, program->credit_text, 2);
        memcpy(c.debit, program->debit_text, 2);
    }
    return c;
}

uint8_t edit_currency_byte(const edit_pattern& p, const edit_characters_in_use& c, int k)
{
    // Right-aligned: the string's last byte is the field's last byte; a
    // string longer than its field loses its first bytes.
    const int from = p.currency_length - k;
    if (k > p.currency_width || from < 0 || p.currency == nullptr)
        return c.table[edit_char_space];
    return p.currency[from];
}
