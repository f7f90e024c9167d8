// Text copies into fixed buffers.
#include "iface/text_copy.h"
#include "iface/rts_messages.h"
#include "kernel/run_time_errors.h"
#include "os/library_attach.h"
#include "iface/filename_settings.h"
#include <string.h>

namespace {
enum : int { truncation_message = 34, default_length = 259 };
}

char* copy_with_rts_message(char* target, const char* source, size_t size, int mark)
{
    if (!target || !source || size == 0)
        return target;
    size_t source_length = strnlen(source, size - 1);
    // A source of exactly size - 1 characters also takes the cut below: for size 10, nine
    // characters with the mark end as six plus "...", and without it they are kept whole.
    if (source_length < size - 1) {   // the NUL lies within size - 1 bytes: whole
        if (target != source)
            memmove(target, source, source_length + 1);
        return target;
    }
    const char* text = mark ? _kQgetrtsmsg(truncation_message) : nullptr;
    size_t mark_length = text ? strlen(text) : 0;
    size_t tail = mark_length + 1;
    if (size < tail)
        return target;
    if (target != source)
        memmove(target, source, size - tail);
    memcpy(target + size - tail, text ? text : "", tail);
    return target;
}

cobol_text_result cobol_text_scan(const char* source, int source_length, char* target, int capacity, int flags)
{
    cobol_text_result r = {};
    const filename_tunables& t = filename_tunables_read();
    if (source_length < 0)
        source_length = default_length;
    // Search overrides the two other flags, since target then holds the set and must not be
    // written.
    bool search = flags & cobol_text_search;
    bool measure = !search && (flags & cobol_text_measure);
    bool copy_all = !search && (flags & cobol_text_copy_all);
    int room = 0;
    if (search) {
        if (capacity < 1 || !target)
            return r;
    } else if (!measure) {
        // Only -1 stands for the default; no other size below 1 has room.
        if ((capacity < 1 && capacity != -1) || !target)
            return r;
        // One byte is kept for the NUL: capacity 8 leaves room for 7 characters, while -1 promises
        // a buffer of 260 bytes.
        room = capacity < 0 ? default_length : capacity - 1;
    }
    // A null source counts as an empty text, so a copy still gets its NUL.
    if (!source)
        source_length = 0;
    bool quoted = false;
    int i = 0;
    int n = 0;
    while (i < source_length) {
        char c = source[i];
        if (!copy_all && (c == 0 || (c == ' ' && !quoted)))
            break;
        if (c == t.quote_char) {
            // With " as the quotation character, the middle pair in "a""b" closes nothing: the
            // text stored is a"b, so stored is 3 and consumed is 6.
            if (!(quoted && i + 1 < source_length && source[i + 1] == c)) {
                quoted = !quoted;   // opens or closes a quoted section
                ++i;
                continue;
            }
            ++i;                    // a doubled quotation character stands for one
        } else if (c == t.escape_char && i + 1 < source_length && source[i + 1] != 0) {
            c = source[++i];
        }
        if (search) {
            // A match at offset 0 also answers 0; without a match, consumed is where the walk
            // stopped, or 0 inside an open quote.
            if (!quoted && memchr(target, c, size_t(capacity))) {
                r.consumed = i;
                return r;
            }
            if (i + 1 < source_length && filename_char_length(source + i, 2) == 2)
                ++i;                // a trail byte is never one of the set
        } else if (!measure) {
            // No partial text is left: the target becomes empty and consumed stays 0.
            if (n == room) {
                target[0] = 0;
                r.overflow = true;
                return r;
            }
            target[n] = c;
        }
        ++n;
        ++i;
    }
    if (!measure && !search)
        target[n] = 0;
    r.stored = n;
    r.open_quote = quoted;
    r.consumed = quoted ? 0 : i;
    return r;
}

int cob_text_to_cstr(const char* source, int source_length, char* target, int capacity, int flags)
{
    return cobol_text_scan(source, source_length, target, capacity, flags).consumed;
}

__attribute__((constructor(os_hook_priority))) static void offer_copy()
{
    rt_text_needs.copy_marked = copy_with_rts_message;
    rt_text_needs.text_to_cstr = cob_text_to_cstr;
}
