// The binary configuration buffer: sizing a block, writing its records and
// walking a buffer. Words are big-endian. A walk never reads past its
// bound: every record, optional word, body, string offset and string NUL
// is checked against it first, and a buffer that fails a check gives 200.
#include <string.h>
#include "iface/config_tree.h"
#include "platform/byte_order.h"

namespace {

// The low four bits of a header hold a body length up to 14 directly. Block and end ids have the
// top bit set, which makes them negative as signed numbers, and the walk relies on that to step
// over unknown ones.
constexpr uint32_t
    rec_array = 0x200000,
    rec_key = 0x100000,
    rec_string_size = 0x80000,
    rec_name = 0x40000,
    rec_reserved = 0x20000,
    rec_id = 0x10000,
    rec_length = 0xF,
    rec_long = 15,   // in the length bits: a length word follows
    id_block = 0x80000000,
    id_end = 0x80001000,
    end_header = rec_id;

// Counts the header word and its optional words. A named record with an id and a 20-word body
// takes 4, while one with an id, no name and a 14-word body takes 2.
uint32_t header_words(bool id, bool name, uint32_t body) { return 1 + id + name + (body >= rec_long); }

uint32_t text_bytes(const char* text) { return uint32_t(strlen(text)) + 1; }

bool is_array(const cf_value* v) { return v->count >= 0; }

// An array element is stored as an index and a datum, a scalar as the datum alone.
uint32_t element_words(const cf_value* v) { return is_array(v) ? 2 : 1; }

// Sizes the admitted keys into the block's, keys' and values' record words;
// answers the buffer's bytes (0 when no key has a set element).
uint32_t size_block(tarnrun_cf_block* b, const int32_t* filter, int* status)
{
    *status = cf_ok;
    uint32_t strings = 0, keys_words = 0;
    for (cf_key* k = b->keys; k; k = k->next) {
        // Zero marks a record as left out. Resetting it on each run keeps an earlier filter's
        // result from reaching the writer.
        k->record_words = 0;
        uint32_t body = 0, key_strings = k->name ? text_bytes(k->name) : 0;
        for (cf_value* v = k->values; v; v = v->next) {
            v->record_words = 0;
            uint32_t set = cf_set_elements(v);
            if (!set || !cf_filter_admits(filter, k->id))
                continue;
            // Only set elements take space: an array with 2 of 10 elements set has a body of 4
            // words.
            uint32_t value_body = set * element_words(v);
            v->record_words = header_words(v->id != -1, v->name, value_body) + value_body;
            key_strings += v->name ? text_bytes(v->name) : 0;
            uint32_t n = is_array(v) ? uint32_t(v->count) : 1;
            for (uint32_t i = 0; cf_is_text(v->type) && i < n; i++) {
                if (!v->elements[i].set)
                    continue;
                // A set text element without a string cannot be written, so the status turns
                // invalid and the whole block sizes to 0.
                if (const char* text = reinterpret_cast<const char*>(v->elements[i].datum))
                    key_strings += text_bytes(text);
                else
                    *status = cf_invalid;
            }
            body += v->record_words;
        }
        // A key without a set, admitted element is dropped, and its name takes no space in the
        // string table.
        if (!body)
            continue;
        k->record_words = header_words(true, k->name, body) + body;
        keys_words += k->record_words;
        strings += key_strings;
    }
    // Cleared before the early return, so that a block with nothing to write does not keep old
    // sizes.
    b->header_words = b->record_words = b->string_words = b->trailer_words = 0;
    if (!keys_words || *status != cf_ok)
        return 0;
    strings += b->name ? text_bytes(b->name) : 0;
    // Strings are packed by bytes and the table is rounded up to whole words: 5 bytes take 2.
    b->string_words = (strings + 3) / 4;
    b->record_words = 1 + keys_words + b->string_words;   // the string-table size word, keys, strings
    b->header_words = header_words(true, b->name, b->record_words);
    b->trailer_words = 2;
    // One unnamed key holding one unnamed integer with an id gives a 3-word value, a 5-word key, 6
    // record words with the string size word, 2 header words and 2 trailer words: 40 bytes.
    return (b->header_words + b->record_words + b->trailer_words) * 4;
}

void put_big_endian(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}


// Fills two regions in one pass: records advance by words from the start, strings by bytes in the
// table behind them. It checks no bounds and depends on size_block having just counted the same
// elements.
struct writer {
    uint8_t* out;
    uint32_t at;            // in words
    uint8_t* strings;
    uint32_t strings_at;    // in bytes

    void word(uint32_t v) { put_big_endian(out + 4 * at++, v); }
    // Answers the offset within the string table, not within the buffer. Equal strings are stored
    // again each time, as size_block counts them.
    uint32_t text(const char* s)
    {
        uint32_t offset = strings_at, n = text_bytes(s);
        memcpy(strings + offset, s, n);
        strings_at += n;
        return offset;
    }
    // The header and its optional words: id, name offset, length.
    void header(uint32_t flags, const uint32_t* id, const char* name, uint32_t body)
    {
        uint32_t name_offset = name ? text(name) : 0;
        // The optional words follow in the order id, name, length, which is the order parse reads
        // them in.
        word(flags | (id ? rec_id : 0) | (name ? rec_name : 0) | (body >= rec_long ? rec_long : body));
        if (id)
            word(*id);
        if (name)
            word(name_offset);
        if (body >= rec_long)
            word(body);
    }
};

void write_value(writer& w, const cf_value* v)
{
    // Taking the header words off the recorded size gives the body: the 3-word integer value above
    // leaves 1.
    uint32_t body = v->record_words - header_words(v->id != -1, v->name, cf_set_elements(v) * element_words(v));
    uint32_t id = uint32_t(v->id);
    // An id of -1 means none and is left out; the walk reports a missing id as -1 again.
    w.header((is_array(v) ? rec_array : 0) | cf_type_code(v->type), v->id != -1 ? &id : nullptr, v->name, body);
    uint32_t n = is_array(v) ? uint32_t(v->count) : 1;
    for (uint32_t i = 0; i < n; i++) {
        const cf_element& e = v->elements[i];
        if (!e.set)
            continue;
        // Unset elements are skipped, so the index has to be stored: elements 0 and 3 become 0,
        // datum, 3, datum.
        if (is_array(v))
            w.word(i);
        // A text datum is a pointer in memory and becomes a string offset in the buffer. Integers
        // keep the whole word, and the remaining types only the low byte.
        if (cf_is_text(v->type))
            w.word(w.text(reinterpret_cast<const char*>(e.datum)));
        else if (cf_type_code(v->type) == tarnrun_cf_integer)
            w.word(uint32_t(e.datum));
        else
            w.word(uint32_t(e.datum) & 0xFF);
    }
}

// ---- the walk ---------------------------------------------------------------

struct record {
    // The id and name fields are filled only when their flags are set. The walk reuses one record
    // per loop, so without the flag they may hold a previous record's values.
    uint32_t header;
    bool has_id, has_name;
    uint32_t id, name;
    uint32_t body_at, body_words, end;   // in words
};

// The string table belongs to the block being walked and is replaced at the next one. The ended
// flag carries an end record found deep inside out through the enclosing loops.
struct walk {
    const uint8_t* in;
    const uint8_t* strings;
    uint32_t string_bytes;
    tarnrun_cf_block_callback on_block;
    tarnrun_cf_key_callback on_key;
    tarnrun_cf_value_callback on_value;
    void* user;
    bool ended;   // an end record was read

    uint32_t word(uint32_t at) const { return be32(in + 4 * at); }

    // The record at `at`, when it and its body lie below `limit`.
    bool parse(uint32_t at, uint32_t limit, record* r) const
    {
        if (at >= limit)
            return false;
        r->header = word(at++);
        r->has_id = r->header & rec_id;
        r->has_name = r->header & rec_name;
        uint32_t optional = r->has_id + !!(r->header & rec_reserved) + r->has_name +
                            ((r->header & rec_length) == rec_long);
        // All optional words are checked together before the first is read.
        if (optional > limit - at)
            return false;
        if (r->has_id)
            r->id = word(at++);
        if (r->header & rec_reserved)
            at++;
        if (r->has_name)
            r->name = word(at++);
        r->body_words = r->header & rec_length;
        if (r->body_words == rec_long)
            r->body_words = word(at++);
        // Comparing with the words that remain avoids a sum that could wrap: with at 3 and limit
        // 10, a body of 0xFFFFFFFF is held against 7.
        if (r->body_words > limit - at)
            return false;
        r->body_at = at;
        r->end = at + r->body_words;
        return true;
    }

    // The string at a byte offset of the string table, when it ends there.
    bool text(uint32_t offset, const char** out) const
    {
        // The NUL must lie within the table, so callbacks can treat the result as an ordinary C
        // string. An empty table refuses any offset.
        if (offset >= string_bytes || !memchr(strings + offset, 0, string_bytes - offset))
            return false;
        *out = reinterpret_cast<const char*>(strings + offset);
        return true;
    }

    bool name_of(const record& r, const char** out) const
    {
        *out = nullptr;
        // A missing name is valid and answers null; only an offset that fails the check is an
        // error.
        return !r.has_name || text(r.name, out);
    }

    bool is_end(const record& r) const { return r.has_id && r.id == id_end; }
    // Block and end ids match this too, so callers test for the ones they handle first.
    bool skipped(const record& r) const { return r.has_id && int32_t(r.id) < 0; }

    // Walks the value records in a key's body. It answers the first nonzero callback result, or
    // cf_invalid for a malformed record; values reported before that stay reported.
    int values(int32_t key_id, uint32_t at, uint32_t limit)
    {
        record r;
        while (at < limit) {
            if (!parse(at, limit, &r))
                return cf_invalid;
            if (is_end(r)) {
                ended = true;
                return cf_ok;
            }
            // Moves on before the record is examined, so that continue goes to the next one.
            at = r.end;
            if (skipped(r))
                continue;
            const char* name;
            uint32_t type = cf_type_code(r.header);
            bool array = r.header & rec_array;
            // A scalar's body must be exactly one word and an array's an even number; masking the
            // lowest bit turns 5 into 4, which no longer matches. An empty array passes and
            // reports nothing.
            if ((r.header & rec_key) || type > cf_type_highest || !name_of(r, &name) ||
                r.body_words != (array ? r.body_words & ~1u : 1))
                return cf_invalid;
            int32_t value_id = r.has_id ? int32_t(r.id) : -1;
            for (uint32_t p = r.body_at; p < r.end; p += array ? 2 : 1) {
                uint32_t index = array ? word(p) : uint32_t(-1);
                uint32_t datum = word(array ? p + 1 : p);
                const char* string = nullptr;
                // Runs even without a value callback, so such a walk still checks indexes and
                // strings.
                if ((array && index > INT32_MAX) || (cf_is_text(type) && !text(datum, &string)))
                    return cf_invalid;
                if (!on_value)
                    continue;
                // Text points into the buffer itself, while other data point at a local word that
                // lasts only for the callback.
                const void* pointer = string ? static_cast<const void*>(string) : &datum;
                if (int rc = on_value(user, key_id, value_id, name, int32_t(index), type, pointer))
                    return rc;
            }
        }
        return cf_ok;
    }

    int keys(uint32_t at, uint32_t limit)
    {
        record r;
        while (at < limit && !ended) {
            if (!parse(at, limit, &r))
                return cf_invalid;
            if (is_end(r)) {
                ended = true;
                return cf_ok;
            }
            at = r.end;
            if (skipped(r))
                continue;
            const char* name;
            if (!(r.header & rec_key) || !r.has_id || !name_of(r, &name))
                return cf_invalid;
            // A nonzero answer skips just this key, and its values are then not checked either.
            // Value callbacks differ: theirs ends the walk.
            if (on_key && on_key(user, int32_t(r.id), name))
                continue;
            if (int rc = values(int32_t(r.id), r.body_at, r.end))
                return rc;
        }
        return cf_ok;
    }

    int blocks(uint32_t limit)
    {
        record r;
        uint32_t at = 0;
        while (at < limit && !ended) {
            if (!parse(at, limit, &r))
                return cf_invalid;
            if (is_end(r))
                return cf_ok;
            at = r.end;
            if (r.has_id && r.id == id_block) {
                // The string table takes the last words of the block's body, and its size word
                // comes first. Without that word the table is empty, so any name or text in the
                // block is refused.
                uint32_t keys_at = r.body_at, string_words = 0;
                if (r.header & rec_string_size) {
                    if (r.body_words < 1)
                        return cf_invalid;
                    string_words = word(keys_at++);
                    if (string_words > r.end - keys_at)
                        return cf_invalid;
                }
                // Set before the block's name is looked up, because the name lies in this table
                // too.
                strings = in + 4 * (r.end - string_words);
                string_bytes = 4 * string_words;
                const char* name;
                if (!name_of(r, &name))
                    return cf_invalid;
                int rc = on_block ? on_block(user, name) : 0;
                // -1 passes over this block and goes on with the next; any other nonzero answer
                // ends the walk and is returned.
                if (rc == -1)
                    continue;
                if (rc)
                    return rc;
                // The limit leaves the string table out, so string bytes are not parsed as key
                // records.
                if ((rc = keys(keys_at, r.end - string_words)))
                    return rc;
            } else if (!skipped(r)) {
                return cf_invalid;   // a key or a value outside a block
            }
        }
        return cf_ok;
    }
};

} // namespace

uint32_t kQ_cf_block_getsize(tarnrun_cf_block* block, const int32_t* key_filter, int* status)
{
    // Stays in place when the block is not live, and size_block overwrites it otherwise. A size of
    // 0 with cf_ok means there was nothing to write.
    int rc = cf_invalid;
    uint32_t size = cf_block_live(block) ? size_block(block, key_filter, &rc) : 0;
    if (status)
        *status = rc;
    return size;
}

// The buffer's size is not passed in, so it must hold at least what kQ_cf_block_getsize answers
// for the same filter and unchanged block.
int kQ_cf_block_write_buffer(tarnrun_cf_block* b, void* buffer, const int32_t* key_filter)
{
    if (!cf_block_live(b) || !buffer)
        return cf_invalid;
    int rc;
    uint32_t size = size_block(b, key_filter, &rc);
    // With nothing to write this answers cf_ok and leaves the buffer untouched.
    if (rc != cf_ok || !size)
        return rc;
    writer w{static_cast<uint8_t*>(buffer), 0, nullptr, 0};
    // The table's place is known from the sizes before any record is written, so names and texts
    // can be stored as they come up.
    w.strings = w.out + 4 * (b->header_words + b->record_words - b->string_words);
    // Gives the padding after the last string a fixed value.
    memset(w.strings, 0, 4 * b->string_words);
    uint32_t id = id_block;
    w.header(rec_string_size, &id, b->name, b->record_words);
    w.word(b->string_words);
    for (const cf_key* k = b->keys; k; k = k->next) {
        if (!k->record_words)
            continue;
        // Values left out have zero record words and add nothing to the sum.
        uint32_t body = 0;
        for (const cf_value* v = k->values; v; v = v->next)
            body += v->record_words;
        id = uint32_t(k->id);
        w.header(rec_key, &id, k->name, body);
        for (const cf_value* v = k->values; v; v = v->next)
            if (v->record_words)
                write_value(w, v);
    }
    // Steps over the string table, which is already filled, to place the end record behind it.
    w.at += b->string_words;
    w.word(end_header);
    w.word(id_end);
    return cf_ok;
}

int cf_buffer_walk_sized(const void* buffer, uint32_t size, tarnrun_cf_block_callback on_block,
                         tarnrun_cf_key_callback on_key, tarnrun_cf_value_callback on_value, void* user)
{
    if (!buffer)
        return cf_invalid;
    walk w{static_cast<const uint8_t*>(buffer), nullptr, 0, on_block, on_key, on_value, user, false};
    // A trailing part of a word is dropped: 43 bytes are walked as 10 words.
    return w.blocks(size / 4);
}

// Without a size, the first record must be the block record: the walk is
// bounded by its extent and the end record after it.
int kQ_cf_buffer_walk(const void* buffer, tarnrun_cf_block_callback on_block, tarnrun_cf_key_callback on_key,
                      tarnrun_cf_value_callback on_value, void* user)
{
    if (!buffer)
        return cf_invalid;
    const auto* in = static_cast<const uint8_t*>(buffer);
    // Two words are read before any bound is known, so the buffer must hold at least 8 bytes.
    uint32_t header = be32(in);
    if (!(header & rec_id) || be32(in + 4) != id_block)
        return cf_invalid;
    uint32_t optional = 1 + !!(header & rec_reserved) + !!(header & rec_name);
    uint64_t body = header & rec_length;
    // The length word follows the other optional ones: with an id and a name optional is 2, so it
    // is read at word 3, and is then counted itself.
    if (body == rec_long)
        body = be32(in + 4 * (1 + optional++));
    // The last 2 are the end record. The sum is 64 bits wide so that a huge length word cannot
    // wrap to a small bound, and the test below keeps the byte count within 32 bits.
    uint64_t words = 1 + optional + body + 2;
    if (words > UINT32_MAX / 4)
        return cf_invalid;
    return cf_buffer_walk_sized(buffer, uint32_t(words * 4), on_block, on_key, on_value, user);
}
