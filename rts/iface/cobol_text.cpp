// COBOL text from strings, directory names in place and search-list walks.
#include "iface/cobol_text.h"
#include "iface/filename_settings.h"
#include "iface/text_copy.h"
#include "kernel/trace.h"
#include <string.h>

namespace {
// Names are at most 259 characters, so a buffer of 260 holds the longest one with its NUL.
enum : int { default_length = 259, name_limit = 260 };
enum : int { convert_ok = 0, convert_direction = 10, convert_argument = 20, convert_open_quote = 30,
             convert_too_small = 40, convert_too_long = 50 };

// Filled by a sizing pass before anything is written, so that callers can refuse a text that does
// not fit.
struct text_measure {
    int name_length;
    int text_length;
    bool quoted;
};

// A negative length reads up to the NUL, otherwise reading stops at the NUL or the length,
// whichever comes first. With a double quote as quote_char, a"b has 3 characters, 1 doubled and 2
// enclosing, so text_length is 6; a b gives 5.
text_measure measure_name(const char* name, int length)
{
    const filename_tunables& t = filename_tunables_read();
    text_measure m = {int(length < 0 ? strlen(name) : strnlen(name, size_t(length))), 0, false};
    int doubled = 0;
    for (int i = 0; i < m.name_length; ++i) {
        char c = name[i];
        if (c == ' ' || c == t.quote_char)
            m.quoted = true;
        if (c == t.quote_char || (t.escape_char && c == t.escape_char))
            ++doubled;
    }
    m.text_length = m.name_length + doubled + (m.quoted ? 2 : 0);
    return m;
}

// Writes exactly m.text_length bytes and no NUL, without checking the field, so the caller
// compares the length first. The doubling test has to stay the same as in measure_name, or the
// count and the bytes written drift apart.
void store_text(const char* name, const text_measure& m, char* field)
{
    const filename_tunables& t = filename_tunables_read();
    int w = 0;
    if (m.quoted)
        field[w++] = t.quote_char;
    for (int i = 0; i < m.name_length; ++i) {
        char c = name[i];
        if (c == t.quote_char || (t.escape_char && c == t.escape_char))
            field[w++] = c;
        field[w++] = c;
    }
    if (m.quoted)
        field[w++] = t.quote_char;
}

// Scans into a local buffer first, so the target stays untouched on each failing path. On success
// *target_length becomes the name's length without the extra byte copied after it.
int convert_to_string(const char* source, int source_length, char* target, int* target_length)
{
    if (source_length == 0 || *target_length <= 0)
        return convert_argument;
    if (source_length < 0)
        source_length = default_length;
    char work[name_limit];
    // One byte is kept back for the NUL, and the cap of 259 keeps room + 1 within work: a target
    // of 1000 gives room 259, one of 20 gives 19.
    int room = *target_length - 1 < default_length ? *target_length - 1 : default_length;
    cobol_text_result r = cobol_text_scan(source, source_length, work, room + 1, 0);
    // The size reported back is the text's length plus one, not an exact measure; an unspecified
    // length therefore asks for 260.
    if (r.overflow) {
        *target_length = source_length + 1;
        return convert_too_small;
    }
    if (r.open_quote)
        return convert_open_quote;
    if (r.stored == 0)
        return convert_argument;   // a blank text names nothing
    memcpy(target, work, size_t(r.stored) + 1);
    *target_length = r.stored;
    return convert_ok;
}

// The source is NUL-terminated here, so its length must be passed as 0, whereas the other
// direction refuses 0.
int convert_to_text(const char* source, int source_length, char* target, int* target_length)
{
    if (source_length != 0 || *target_length <= 0)
        return convert_argument;
    // Reading at most 260 bytes is enough to tell that no NUL follows within 259 characters.
    if (strnlen(source, name_limit) >= size_t(name_limit))
        return convert_too_long;
    text_measure m = measure_name(source, name_limit);
    if (m.text_length > *target_length) {
        *target_length = m.text_length;
        return convert_too_small;
    }
    store_text(source, m, target);
    // The separating space is written only when the target has a byte left, and the reported
    // length leaves it out.
    if (m.text_length < *target_length)
        target[m.text_length] = ' ';
    *target_length = m.text_length;
    return convert_ok;
}
}

int filename_trim_length(const char* name, int length, char* field, int field_length)
{
    if (field_length == 0 || !field)
        return 0;
    if (field_length < -1)
        return -1;   // no field to write in: only -1 stands for the default
    if (!name)
        name = "";
    text_measure m = measure_name(name, length);
    // With the default length the text may fill 259 bytes, and the space after it then takes the
    // last of the field's 260.
    int limit = field_length < 0 ? default_length : field_length;
    if (m.text_length > limit) {
        field[0] = ' ';
        return -1;
    }
    store_text(name, m, field);
    if (field_length < 0 || m.text_length < field_length)
        field[m.text_length] = ' ';
    return m.text_length;
}

int cobfilename_convert(int direction, const char* source, int source_length, char* target, int* target_length)
{
    rt_trace_api_event(rt_event_api_entered, rt_api_cobfilename_convert);
    // Stands for a direction other than 0 and 1. All outcomes meet at the single return below, so
    // each entered event is paired with a left event.
    int status = convert_direction;
    if (direction == 0 || direction == 1) {
        if (!source || !target || !target_length)
            status = convert_argument;
        else if (direction == 0)
            status = convert_to_string(source, source_length, target, target_length);
        else
            status = convert_to_text(source, source_length, target, target_length);
    }
    rt_trace_api_event(rt_event_api_left, rt_api_cobfilename_convert);
    return status;
}

int kQ_directory_to_internal(int size, char* buffer)
{
    if (size < 1 || !buffer)
        return -1;
    // Finding a non-space byte here also guarantees that the backward loop over trailing spaces
    // stops.
    int first = 0;
    while (first < size && buffer[first] == ' ')
        ++first;
    if (first == size)
        return -1;
    // The NUL needs a place of its own: a trailing space gives one up, a NUL is already there, and
    // any other last byte means the name fills the buffer.
    if (buffer[size - 1] == ' ') {
        int last = size - 1;
        while (buffer[last] == ' ')
            --last;
        buffer[last + 1] = 0;
    } else if (buffer[size - 1] != 0) {
        return -1;
    }
    int capacity = (size < name_limit ? size : name_limit) - 1;
    if (filename_is_sql(buffer + first, int(strnlen(buffer + first, size_t(size - first)))) &&
        dbfh_facility_ready()) {
        dbfh_names.directory_to_internal(buffer, capacity);
        return 0;
    }
    // A NUL now lies within the buffer: reads stop there, and the copy
    // never overtakes what it reads.
    const filename_tunables& t = filename_tunables_read();
    bool quoted = false;
    int w = 0;
    int result = 0;
    // The write index w never passes the read index r, because each stored character consumes at
    // least one byte. A ';' ends the name even between quotes.
    for (int r = first; buffer[r] != 0 && buffer[r] != ';'; ++r) {
        char c = buffer[r];
        if (c == ' ' && !quoted && w == 0)
            continue;
        if (c == t.quote_char) {
            // A doubled quote inside quotes stands for one quote character; any other quote just
            // switches the quoted state and is dropped. With a double quote as quote_char, "a""b"
            // becomes a"b.
            if (!(quoted && buffer[r + 1] == c)) {
                quoted = !quoted;
                continue;
            }
            ++r;
        } else if (c == t.escape_char && buffer[r + 1] != 0) {
            c = buffer[++r];
        }
        // With a size up to 260 the NUL leaves at most size - 1 characters, so this is reached
        // only by names over 259 in larger buffers. The first 259 characters then remain,
        // terminated, along with the -1.
        if (w == capacity) {
            result = -1;
            break;
        }
        buffer[w++] = c;
    }
    buffer[w] = 0;
    return result;
}

// For "a;b" the first call stores a, the second stores b and sets path_list_at_end, and the third
// sets path_list_exhausted without touching target or cursor. Callers pass the same state word
// back each time.
void path_list_next(const char** cursor, char* target, int size, uint32_t* state)
{
    if (!cursor || !*cursor || !state)
        return;
    uint32_t s = *state;
    if (s & path_list_exhausted)
        return;
    if (s & (path_list_nothing_follows | path_list_at_end)) {
        *state = s | path_list_exhausted;
        return;
    }
    bool storing = size >= 1 && target;   // a size below 1 touches nothing
    // Without a target room is 0, yet the cursor still advances over the entry.
    int room = storing ? (size < name_limit ? size : name_limit) - 1 : 0;
    // A quotation left open by the previous entry continues into this one, so it is read before
    // the bit is cleared.
    bool quoted = s & path_list_in_quotes;
    s &= ~(path_list_did_not_fit | path_list_in_quotes);
    if (s & path_list_space_ends)
        s |= path_list_at_end;
    const char* p = *cursor;
    if (filename_is_sql(p, int(strnlen(p, 6))) && dbfh_facility_ready()) {
        if (dbfh_names.list_next(cursor, target, size))
            s |= path_list_at_end | path_list_nothing_follows;
        *state = s;
        return;
    }
    const filename_tunables& t = filename_tunables_read();
    int n = 0;
    bool started = false;
    int trail = 0;   // bytes still to take literally (a double-byte trail)
    for (;;) {
        char c = *p;
        if (c == 0) {
            s |= path_list_at_end;
            if (!started)
                s |= path_list_nothing_follows;
            break;
        }
        // The second byte of a double-byte character may equal a quote, a separator or a space, so
        // it skips those tests.
        if (trail) {
            --trail;
        } else if (c == ' ' && !quoted) {
            if (!started) {
                ++p;
                continue;
            }
            if (s & path_list_space_ends)
                break;
        } else if (c == ';') {
            // The cursor moves past the separator. For "a;" the NUL behind it is noticed now, so
            // no empty entry follows.
            ++p;
            if (*p == 0)
                s |= path_list_at_end | path_list_nothing_follows;
            break;
        } else if (c == t.quote_char) {
            if (!(quoted && p[1] == c)) {
                quoted = !quoted;
                ++p;
                continue;
            }
            ++p;
        } else if (c == t.escape_char && p[1] != 0) {
            c = *++p;
        } else if (filename_char_length(p, 2) == 2) {
            trail = 1;
        }
        started = true;
        // After an overflow the target holds a leftover tail, so path_list_did_not_fit must be
        // tested before using it: with size 4, abcde leaves de.
        if (n >= room) {
            s |= path_list_did_not_fit;   // start again; the entry is skipped
            n = 0;
        }
        // Still needed after the reset to 0, since room itself can be 0.
        if (n < room)
            target[n++] = c;
        ++p;
    }
    if (quoted)
        s |= path_list_in_quotes;
    if (storing)
        target[n] = 0;
    *cursor = p;
    *state = s;
}
