// The insert formatter of message texts and the conversion check of
// replacement run-time texts.
#include <string.h>
#include "kernel/bounded_text.h"
#include "kernel/message_files.h"

namespace {

// One conversion at `p` (just after its '%'): the insert it takes (0 for
// "%%", -1 for the next in order) and its length, or false when it is not
// one the formatter accepts.
bool insert_conversion(const char* p, const char* end, int* insert, size_t* length)
{
    if (p < end && *p == '%') {
        *insert = 0;
        *length = 1;
        return true;
    }
    if (p < end && *p == 's') {
        *insert = -1;
        *length = 1;
        return true;
    }
    int n = 0;
    const char* q = p;
    // The loop stops as soon as n passes 16, so a long run of digits cannot overflow it: for
    // "%160$s" n goes 1, 16, 160 and the range check below refuses it.
    while (q < end && *q >= '0' && *q <= '9' && n <= int(msg_max_inserts))
        n = n * 10 + (*q++ - '0');
    // A bare '%' gets here with q == p and is refused. The test of q + 1 against the end comes
    // before q[0] and q[1] are read; "%3$s" passes with insert 3 and length 3.
    if (q == p || q + 1 >= end || q[0] != '$' || q[1] != 's' || n < 1 || n > int(msg_max_inserts))
        return false;
    *insert = n;
    *length = size_t(q + 2 - p);
    return true;
}

// The printf conversions of a text, each from its '%' to its conversion
// letter, "%%" left out.
size_t next_conversion(const char* text, size_t from, size_t* start, size_t* length)
{
    for (size_t i = from; text[i]; ++i) {
        if (text[i] != '%')
            continue;
        if (text[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        // Flags, width and precision are skipped up to the letter, so "%-5ld" has length 5. The
        // test of text[j] comes first because strchr would also find the terminator.
        while (text[j] && !strchr("diouxXeEfFgGaAcspn", text[j]))
            ++j;
        *start = i;
        *length = (text[j] ? j + 1 : j) - i;
        // The answer is the position after the conversion, at least 1, which leaves 0 free to mean
        // that none is left.
        return *length ? i + *length : j;
    }
    return 0;
}

} // namespace

int msg_format(char* target, size_t size, const char* text, size_t text_length, const char* const* inserts,
               int insert_count, uint32_t* written)
{
    const char* end = text + text_length;
    bounded_text out(target, size);
    int next = 0;
    for (const char* p = text; p < end;) {
        if (*p != '%') {
            const char* q = p;
            while (q < end && *q != '%')
                ++q;
            out.put(p, size_t(q - p));
            p = q;
            continue;
        }
        int insert;
        size_t length;
        if (!insert_conversion(p + 1, end, &insert, &length)) {
            // A refused conversion discards the text already put, so no half-formatted message is
            // left behind.
            if (size)
                target[0] = 0;
            if (written)
                *written = 0;
            return msg_status_format_failed;
        }
        p += 1 + length;
        if (insert == 0) {
            out.put("%", 1);
            continue;
        }
        // Numbered conversions leave the running count alone, so "%2$s %s" takes insert 2 and then
        // insert 1.
        int n = insert < 0 ? ++next : insert;
        if (n <= int(msg_max_inserts) && n <= insert_count && inserts && inserts[n - 1])
            out.put(inserts[n - 1], strlen(inserts[n - 1]));
    }
    if (written)
        *written = uint32_t(out.length);
    return out.cut ? msg_status_too_small : 0;
}

int msg_format_inserts_needed(const char* text)
{
    const char* end = text + strlen(text);
    int next = 0, highest = 0;
    for (const char* p = text; p < end; ++p) {
        if (*p != '%')
            continue;
        int insert;
        size_t length;
        if (!insert_conversion(p + 1, end, &insert, &length))
            return -1;
        // This stops on the conversion's last character and the loop's ++p steps past it, so the
        // second '%' of "%%" does not start another.
        p += length;
        int n = insert < 0 ? ++next : insert;
        if (n > highest)
            highest = n;
    }
    // Only plain %s can count past 16, as larger numbers are refused above.
    return highest > int(msg_max_inserts) ? -1 : highest;
}

bool msg_conversions_match(const char* a, const char* b)
{
    size_t at_a = 0, at_b = 0;
    for (;;) {
        size_t start_a = 0, length_a = 0, start_b = 0, length_b = 0;
        at_a = next_conversion(a, at_a, &start_a, &length_a);
        at_b = next_conversion(b, at_b, &start_b, &length_b);
        if (!at_a || !at_b)
            return !at_a && !at_b;
        if (length_a != length_b || memcmp(a + start_a, b + start_b, length_a) != 0)
            return false;
    }
}
