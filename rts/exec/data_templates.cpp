// Data template expansion. The expansion holds nothing that needs tidying,
// so a bad code may raise from anywhere inside it.
#include "exec/data_templates.h"
#include <string.h>
#include "exec/program_prologue.h"
#include "kernel/run_time_errors.h"
#include "os/library_attach.h"
#include "rts_error_numbers.h"

namespace {

[[noreturn]] void bad_template() { kQt_execerr(rts_error_thread_storage_full); }

// `count` is the number of further copies, made after the one written while the group was open;
// `begun` is where that first one starts.
struct group {
    uint32_t count;
    uint8_t* begun;
};

// `code` and `out` move forward through the template and the area as items are handled, while
// `start` stays put as the base of absolute positions. `pending` and `reverse` are one-shot
// settings that wait for a later item to use them up.
struct expansion {
    const uint8_t* code;
    uint8_t* out;
    uint8_t* start;
    uint32_t options;
    uint32_t pending;   // dd_no_conversion when none
    bool reverse;
    uint32_t depth;
    group groups[dd_group_depth];

    uint8_t byte() { return *code++; }

    uint32_t number()
    {
        uint32_t b = byte();
        // Fixed form: the low seven bits of the first byte, plus one, tell how many value bytes
        // follow, high byte first. 01 12 34 gives 0x1234.
        if (options & dd_option_fixed_numbers) {
            uint32_t value = 0;
            for (uint32_t n = (b & 0x7F) + 1; n; n--)
                value = value << 8 | byte();   // of a longer value the last four bytes count
            return value;
        }
        if (b < 0x80)
            return b;
        // Two-byte form with 14 value bits: 81 05 gives 0x0105, or 261.
        if ((b & 0xC0) == 0x80)
            return ((b << 8) | byte()) & 0x3FFF;
        // Three-byte form with 21 value bits: C1 02 03 gives 0x10203.
        if ((b & 0xE0) == 0xC0) {
            uint32_t y = byte();
            return (b & 0x1F) << 16 | y << 8 | byte();
        }
        uint32_t x = byte(), y = byte(), z = byte();
        // With bit 0x10 set the whole first byte is kept as the top byte, so the value is negative
        // once cast to signed: FF FF FF FE advances by -2. Otherwise only the low four bits count.
        uint32_t top = (b & 0x10) ? b : (b & 0x0F);
        return top << 24 | x << 16 | y << 8 | z;
    }

    // The pending conversion of one item, or false when none is pending.
    bool take_conversion(uint32_t* conversion_code)
    {
        if (pending == dd_no_conversion)
            return false;
        *conversion_code = pending;
        // Cleared on taking, so a conversion applies to one literal, fill or pattern only.
        pending = dd_no_conversion;
        return true;
    }

    void literal(uint32_t length)
    {
        const uint8_t* source = code;
        code += length;
        // Large enough because run() passes at most 0x7F + 1 = 128.
        uint8_t reversed[128];
        // Reversal comes before conversion, so the converter sees the reversed bytes. Only a
        // literal uses up the flag; a fill or pattern in between leaves it set.
        if (reverse) {
            for (uint32_t i = 0; i < length; i++)
                reversed[i] = source[length - 1 - i];
            source = reversed;
            reverse = false;
        }
        uint32_t conversion;
        if (take_conversion(&conversion)) {
            uint32_t converted = 0;
            if (dd_conversions.convert(conversion, options & dd_option_conversion, source, length, out, &converted))
                bad_template();
            // The output moves by the converted length, which the routine reports and which may
            // differ from `length`.
            out += converted;
            return;
        }
        memcpy(out, source, length);
        out += length;
    }

    // L bytes of the unit repeated, the last copy cut short.
    void repeat(const uint8_t* unit, uint32_t unit_length, uint32_t length)
    {
        uint32_t conversion;
        if (take_conversion(&conversion)) {
            uint32_t written = 0;
            if (dd_conversions.convert_repeat(conversion, options & dd_option_conversion, unit, unit_length, length,
                                              out, &written))
                bad_template();
            out += written;
            return;
        }
        if (unit_length == 1) {
            memset(out, unit[0], length);
            out += length;
            return;
        }
        // A unit of 3 bytes and a length of 8 gives copies of 3, 3 and 2 bytes.
        for (uint32_t done = 0; done < length;) {
            uint32_t n = length - done < unit_length ? length - done : unit_length;
            memcpy(out, unit, n);
            out += n;
            done += n;
        }
    }

    void open_group(uint32_t count)
    {
        if (depth == dd_group_depth)
            bad_template();
        groups[depth++] = group{count, out};
    }

    void close_group()
    {
        if (depth == 0)
            bad_template();
        group g = groups[--depth];
        if (out <= g.begun)
            return;   // the position went back inside the group: nothing was written after its start
        // The length spans everything from the group's start to the current position, so bytes
        // passed over by an advance are copied too, with whatever the area holds there.
        uint32_t length = uint32_t(out - g.begun);
        // Four bytes with a count of 2 end up as twelve: the original and two copies. An inner
        // group is closed first, so its copies are part of the outer group's length.
        for (uint32_t n = 0; n < g.count; n++) {
            memmove(out, g.begun, length);
            out += length;
        }
    }

    // The first code is handed in because the caller has already read it to look for a header.
    void run(uint32_t first)
    {
        for (uint32_t c = first;; c = byte()) {
            if (c < 0x80) {
                literal(c + 1);
                continue;
            }
            switch (c) {
            case dd_code_position:
                // Counted from the start of the area, whereas an advance is signed and relative to
                // the current position.
                out = start + number();
                break;
            case dd_code_advance:
                out += int32_t(number());
                break;
            case dd_code_fill: {
                uint32_t length = number();
                uint8_t b = byte();
                repeat(&b, 1, length);
                break;
            }
            case dd_code_pattern: {
                uint32_t length = number();
                // The template stores the unit length less one, so a stored 0 means a one-byte
                // pattern.
                uint32_t unit = number() + 1;
                const uint8_t* pattern = code;
                code += unit;
                repeat(pattern, unit, length);
                break;
            }
            case dd_code_reverse:
                reverse = true;
                break;
            case dd_code_group:
                open_group(number());
                break;
            case dd_code_group_end:
                close_group();
                break;
            case dd_code_end:
                // Only the end code finishes the loop, since no template length is passed in.
                return;
            case dd_code_convert:
                pending = byte();
                break;
            default:   // 136 after the start, 138 and above
                bad_template();
            }
        }
    }
};

} // namespace

// These defaults report failure, so a template that asks for a conversion ends in bad_template()
// while they are in place.
dd_conversion_routines dd_conversions = {xe_charset_convert, xe_charset_convert_repeat};

int xe_charset_convert(uint32_t, uint32_t, const uint8_t*, uint32_t, uint8_t*, uint32_t* converted)
{
    if (converted)
        *converted = 0;
    return 1;
}

int xe_charset_convert_repeat(uint32_t, uint32_t, const uint8_t*, uint32_t, uint32_t, uint8_t*, uint32_t* written)
{
    if (written)
        *written = 0;
    return 1;
}

void _kQddexpand(uint8_t* area, const uint8_t* template_codes)
{
    // Without a template the area is left untouched.
    if (!template_codes)
        return;
    expansion e{};
    e.code = template_codes;
    e.out = e.start = area;
    e.pending = dd_no_conversion;
    uint32_t first = e.byte();
    // Bits 4 to 6 are dropped from a first code that has the high bit, so 0x95 is taken as 0x85.
    // Later codes, including the one after a header, are compared whole.
    if (first & 0x80)
        first &= 0x8F;
    if (first == dd_code_header) {
        // The options must be read before run() starts, because they decide how number() decodes
        // every count and position.
        e.options = e.byte();
        first = e.byte();
    }
    e.run(first);
}

// The prologue applies a program's initial-value template through this expansion.
__attribute__((constructor(os_hook_priority))) static void fill_template_word() { prog_template_expand = _kQddexpand; }
