// Bounded formatting: each conversion of the format is checked and handed
// to the C library's snprintf on its own, so the argument list is read
// only as the checked conversions say.
#include "kernel/text_snprintf.h"
#include "kernel/bounded_text.h"
#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace {

enum length_kind { len_none, len_hh, len_h, len_l, len_ll, len_z };

bool is_flag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

} // namespace

// Copies literal runs straight to the output; each conversion is rebuilt in piece_format, printed
// into piece and then appended. The first refused conversion ends the walk, so the text before it
// has already been put out.
int text_vsnprintf(char* buffer, size_t size, const char* format, va_list arguments)
{
    bounded_text out(buffer, size);
    if (!format)
        return -1;
    va_list args;
    // The walk advances this copy and leaves the caller's list where it was. Refusals inside the
    // loop break rather than return, so that va_end is always reached.
    va_copy(args, arguments);
    const char* p = format;
    int answer = 0;
    while (*p) {
        const char* start = p;
        if (*p != '%') {
            while (*p && *p != '%')
                ++p;
            out.put(start, size_t(p - start));
            continue;
        }
        ++p;
        // Only an immediate second % is a literal one; "%5%" goes on to the switch and is refused
        // there.
        if (*p == '%') {
            out.put("%", 1);
            ++p;
            continue;
        }
        // %[flags][width][.precision][length]conversion; widths are digits only.
        while (is_flag(*p))
            ++p;
        while (is_digit(*p))
            ++p;
        if (*p == '.') {
            ++p;
            while (is_digit(*p))
                ++p;
        }
        // The cap keeps piece_format from overflowing: at most 16 characters of head, then "ll",
        // the conversion and the NUL make 19 of its 24 bytes.
        if (*p == '*' || p - start > 16) {
            answer = -1;
            break;
        }
        const char* length_at = p;
        length_kind length = len_none;
        // The doubled letters are tested first; otherwise "%hhd" would be taken as h followed by
        // an unknown conversion h.
        if (p[0] == 'h' && p[1] == 'h') { length = len_hh; p += 2; }
        else if (p[0] == 'l' && p[1] == 'l') { length = len_ll; p += 2; }
        else if (*p == 'h') { length = len_h; ++p; }
        else if (*p == 'l') { length = len_l; ++p; }
        else if (*p == 'z') { length = len_z; ++p; }
        char conversion = *p;
        // A format that ends inside a conversion, such as "50%", must stop here, before the step
        // below moves p past the NUL.
        if (!conversion) {
            answer = -1;
            break;
        }
        ++p;
        char piece_format[24];
        size_t head = size_t(length_at - start);
        memcpy(piece_format, start, head);
        char piece[512];
        // Stays -1 unless a case prints something, so a bare break out of the switch means
        // refusal.
        int made = -1;
        switch (conversion) {
        case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': {
            bool is_signed = conversion == 'd' || conversion == 'i';
            if (length == len_ll) {
                memcpy(piece_format + head, "ll", 2);
                piece_format[head + 2] = conversion;
                piece_format[head + 3] = 0;
                made = is_signed ? snprintf(piece, sizeof piece, piece_format, va_arg(args, long long))
                                 : snprintf(piece, sizeof piece, piece_format, va_arg(args, unsigned long long));
            } else {
                // int, short, char, long and size_t are all one word here.
                piece_format[head] = conversion;
                piece_format[head + 1] = 0;
                // The length letters are left out of piece_format, so the narrowing is done here:
                // 300 under %hhd prints 44, and -1 under %hhu prints 255.
                unsigned value = va_arg(args, unsigned);
                if (length == len_hh)
                    value = is_signed ? unsigned(int(int8_t(value))) : uint8_t(value);
                else if (length == len_h)
                    value = is_signed ? unsigned(int(int16_t(value))) : uint16_t(value);
                made = is_signed ? snprintf(piece, sizeof piece, piece_format, int(value))
                                 : snprintf(piece, sizeof piece, piece_format, value);
            }
            break;
        }
        case 'c':
            if (length != len_none)
                break;
            piece_format[head] = 'c';
            piece_format[head + 1] = 0;
            made = snprintf(piece, sizeof piece, piece_format, va_arg(args, int));
            break;
        case 's': {
            if (length != len_none)
                break;
            const char* text = va_arg(args, const char*);
            if (!text)
                text = "";
            if (head == 1) {   // plain %s: no length limit of the piece buffer
                out.put(text, strlen(text));
                // The text is already out, so a length of 0 makes the shared put below add
                // nothing.
                made = 0;
                piece[0] = 0;
            } else {
                piece_format[head] = 's';
                piece_format[head + 1] = 0;
                made = snprintf(piece, sizeof piece, piece_format, text);
                if (made >= int(sizeof piece))
                    made = -1;
            }
            break;
        }
        case 'p':
            if (length != len_none)
                break;
            // Uses a fixed format instead of the parsed head: 0x1a2b prints as 00001A2B.
            made = snprintf(piece, sizeof piece, "%08X", unsigned(uintptr_t(va_arg(args, void*))));
            break;
        default:   // %n, floating point and anything unknown are refused
            break;
        }
        // snprintf answers the length it needed, so 512 or more means piece was cut: "%600d" is
        // refused, not copied short. The longest piece is 511 characters.
        if (made < 0 || made >= int(sizeof piece)) {
            answer = -1;
            break;
        }
        out.put(piece, size_t(made));
    }
    va_end(args);
    // Unlike snprintf, a cut text does not answer the length it needed, so callers cannot size a
    // buffer from the result.
    if (answer < 0 || out.cut)
        return -1;
    return int(out.length);
}

int text_snprintf(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = text_vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}
