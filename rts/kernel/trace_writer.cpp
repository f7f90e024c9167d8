// rt_trace_event: an event number and its C arguments become the item list
// of one event block, by the schema of the event. Every argument is read as
// one 32-bit word. The list, the converted texts and the block live in this
// frame; nothing here allocates.
#include "kernel/trace.h"
#include "kernel/run_time_errors.h"
#include "kernel/trace_schemas.h"
#include "loader/load_result.h"
#include <stdarg.h>
#include <string.h>

namespace {

constexpr uint32_t max_items = TARNRUN_TRACE_MAX_ITEMS;
constexpr uint32_t text_limit = 259;            // a COBOL text converted to a C string
constexpr uint32_t request_error_offset = offsetof(ld_result, error);   // argument type 34; 33 reads the status at 0
static_assert(offsetof(ld_result, status) == 0);
constexpr const char null_text[] = "<NULL>";
constexpr const char unknown_text[] = "????";

struct item_list {
    uint32_t count = 0;
    uint32_t lengths[max_items];
    uint32_t types[max_items];
    const void* values[max_items];
    int32_t pending_length = -1;      // set by argument types 42 and 43 for the next 44
    uint32_t pending_type = 0;
    bool last_zero = false;           // the zero test of the last item made
    char converted[max_items][text_limit + 1];
};

const uint8_t* at(uint32_t word, uint32_t offset = 0) { return reinterpret_cast<const uint8_t*>(uintptr_t(word)) + offset; }
uint32_t word_at(const uint8_t* p) { uint32_t w; memcpy(&w, p, 4); return w; }
bool bytes_zero(const uint8_t* p, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++)
        if (p[i])
            return false;
    return true;
}

bool full(const item_list& l) { return l.count >= max_items; }

void add(item_list& l, uint32_t type, uint32_t length, const void* value)
{
    if (full(l))
        return;
    l.types[l.count] = type;
    l.lengths[l.count] = length;
    l.values[l.count] = value;
    l.count++;
}

void add_value(item_list& l, uint32_t value, bool zero_test = true)
{
    add(l, tarnrun_item_value, 4, reinterpret_cast<const void*>(uintptr_t(value)));
    l.last_zero = zero_test && value == 0;
}

// An item of `length` bytes at p, of the given item type; zero when all its bytes are.
void add_at(item_list& l, uint32_t type, uint32_t length, const uint8_t* p, bool zero_test = true)
{
    add(l, type, length, p);
    l.last_zero = zero_test && bytes_zero(p, length);
}

void add_text(item_list& l, const char* text, uint32_t length)
{
    add(l, tarnrun_item_text, length, text);
    l.last_zero = false;   // texts count as non-zero
}

void add_cstr(item_list& l, const char* text) { add_text(l, text, uint32_t(strlen(text))); }

// An 8-character name in a record, ended by a space or NUL.
void add_name(item_list& l, const uint8_t* record, uint32_t offset)
{
    const char* name = reinterpret_cast<const char*>(record + offset);
    uint32_t n = 0;
    while (n < 8 && name[n] != ' ' && name[n] != '\0')
        n++;
    add_text(l, name, n);
}

void add_string_word(item_list& l, uint32_t pointer, const char* when_null)
{
    add_cstr(l, pointer ? reinterpret_cast<const char*>(uintptr_t(pointer)) : when_null);
}

void add_counted(item_list& l, const uint8_t* record)
{
    const uint8_t* counted = at(word_at(record + 16));
    if (!word_at(record + 16)) {
        add_text(l, "", 0);
        return;
    }
    add_text(l, reinterpret_cast<const char*>(counted + 2), uint32_t(counted[0]) << 8 | counted[1]);
}

void add_converted(item_list& l, uint32_t text)
{
    if (full(l))
        return;
    char* target = l.converted[l.count];
    target[0] = '\0';
    if (rt_text_needs.text_to_cstr)
        rt_text_needs.text_to_cstr(reinterpret_cast<const char*>(uintptr_t(text)), -1, target, text_limit + 1, 0);
    add_cstr(l, target);
}

void add_pair_text(item_list& l, const uint8_t* pair)
{
    uint32_t second = word_at(pair + 4), first = word_at(pair);
    add_string_word(l, second ? second : first, unknown_text);
}

void add_pair_record_text(item_list& l, const uint8_t* pair, uint32_t word_offset)
{
    uint32_t record = word_at(pair + 4);
    uint32_t text = record ? word_at(at(record, word_offset)) : 0;
    add_string_word(l, text, "");
}

void add_eight_words(item_list& l, const uint8_t* record)
{
    for (uint32_t i = 0; i < 8; i++)
        add_at(l, i < 6 ? tarnrun_item_hex : tarnrun_item_signed, 4, record + 4 * i);
}

void add_buffer(item_list& l, uint32_t pointer)
{
    if (l.pending_length < 0 || !pointer)
        add_value(l, pointer);
    else
        add_at(l, l.pending_type, uint32_t(l.pending_length), at(pointer), false);
    l.last_zero = pointer == 0;
    l.pending_length = -1;
}

void add_strings(item_list& l, uint32_t array)
{
    l.last_zero = true;
    if (!array)
        return;
    for (const char* const* s = reinterpret_cast<const char* const*>(uintptr_t(array)); *s && !full(l); s++)
        add_cstr(l, *s);
}

// Argument types that take a pointer; a null one gives the value 0.
bool takes_pointer(uint32_t type)
{
    switch (type) {
    case 1: case 2: case 15: case 16: case 40: case 42: case 43: case 44: case 47:
        return false;
    default:
        return true;
    }
}

// One argument of one argument type. Answers the record schema that type
// 26 chooses, or null to go on with the current schema.
const rt_trace_schema* make_item(item_list& l, uint32_t type, uint32_t word)
{
    if (takes_pointer(type) && word == 0) {
        add_value(l, 0);
        return nullptr;
    }
    const uint8_t* p = at(word);
    switch (type) {
    case 1: add_value(l, word); break;
    case 2: word ? add_cstr(l, reinterpret_cast<const char*>(p)) : add_value(l, 0); break;
    case 3: case 7: case 9: case 32: case 33: case 38: case 39: add_at(l, tarnrun_item_signed, 4, p); break;
    case 4: add_at(l, tarnrun_item_signed, 8, p); break;
    case 5: add_at(l, tarnrun_item_unsigned_be, 4, p); break;
    case 6: add_at(l, tarnrun_item_unsigned_be, 8, p); break;
    case 8: case 46: case 48: case 50: case 51: add_at(l, tarnrun_item_hex, 4, p); break;
    case 49: add_at(l, tarnrun_item_hex, 8, p); break;
    case 10: add_at(l, tarnrun_item_signed, 4, p, false); break;
    case 11: add_at(l, tarnrun_item_signed, 4, p + 4); break;
    case 12: add_at(l, tarnrun_item_signed, 8, p + 8); break;
    case 13: add_at(l, tarnrun_item_signed, 4, p + 40); break;
    case 14: add_value(l, word_at(p)); break;
    case 15: case 16: break;
    case 17: add_name(l, p, 12); break;
    case 20: add_name(l, p, 26); break;
    case 21: add_name(l, p, 34); break;
    case 22: add_name(l, p, 42); break;
    case 23: add_name(l, p, 50); break;
    case 24: add_name(l, p, 20); break;
    case 18: case 28: add_string_word(l, word_at(p + 20), null_text); break;
    case 19: add_string_word(l, word_at(p + 32), null_text); break;
    case 25: add_counted(l, p); break;
    case 26: return p[8] <= 2 ? &rt_trace_record_schemas[p[8]] : nullptr;
    case 27: add_at(l, tarnrun_item_unsigned_be, 1, p + 8); break;
    case 29: add_at(l, tarnrun_item_signed, 2, p); break;
    case 30: add_at(l, tarnrun_item_unsigned_be, 2, p); break;
    case 35: add_at(l, tarnrun_item_unsigned_be, 1, p + 1); break;   // the word's low byte
    case 31: add_pair_text(l, p); break;
    case 34: add_at(l, tarnrun_item_signed, 4, p + request_error_offset); break;
    case 36: add_pair_record_text(l, p, 8); break;
    case 37: add_pair_record_text(l, p, 4); break;
    case 40: add_converted(l, word); break;
    case 41: add_eight_words(l, p); break;
    case 42: case 43:
        l.pending_length = int32_t(word);
        l.pending_type = type == 42 ? tarnrun_item_text : tarnrun_item_bytes;
        break;
    case 44: add_buffer(l, word); break;
    case 45: {
        uint32_t kind = l.last_zero ? 0 : 1;
        add_at(l, kind, 1, p + 10);
        break;
    }
    case 47: add_strings(l, word); break;
    case 52: word_at(p) ? add_at(l, tarnrun_item_signed, 4, at(word_at(p), 4)) : add_value(l, 0); break;
    default: break;
    }
    return nullptr;
}

void run_schema(item_list& l, const rt_trace_schema* schema, uint32_t previous, va_list args)
{
    uint32_t word = previous;
    for (uint32_t i = 0; schema && i < rt_trace_schema_codes && schema->codes[i] && !full(l); i++) {
        uint16_t code = schema->codes[i];
        if (!(code & rt_trace_code_same_argument))
            word = va_arg(args, uint32_t);
        uint32_t before = l.count;
        if (const rt_trace_schema* next = make_item(l, code & 0xFF, word)) {
            schema = next;
            i = uint32_t(-1);   // the chosen schema starts at its first code, on the same argument
            continue;
        }
        if (l.count == before)
            continue;
        if ((code & rt_trace_code_stop_if_zero) && l.last_zero)
            return;
        if ((code & rt_trace_code_stop_if_not_zero) && !l.last_zero)
            return;
    }
}

} // namespace

const rt_trace_schema* rt_trace_schema_of(uint32_t event, uint32_t sub_event)
{
    uint32_t number = event & 0x7FFFFFFFu;
    if (number < rt_trace_schema_first || number - rt_trace_schema_first >= rt_trace_schema_events)
        return nullptr;
    const rt_trace_schema_entry& e = rt_trace_schemas[number - rt_trace_schema_first];
    const rt_trace_schema* s = e.schemas;
    if (s && e.vector_length)
        s = sub_event < e.vector_length ? &s[sub_event] : nullptr;
    return s && s->codes[0] ? s : nullptr;
}

void rt_trace_vevent(uint32_t event, uint32_t level, const rt_trace_schema* schema, va_list args)
{
    item_list l;
    uint32_t sub_event = 0;
    if (event & 0x80000000u) {
        sub_event = va_arg(args, uint32_t);
        add_at(l, tarnrun_item_signed, 4, reinterpret_cast<const uint8_t*>(&sub_event));
        run_schema(l, schema ? schema : rt_trace_schema_of(event, sub_event), sub_event, args);
    }
    tarnrun_trace_block block = {0, level & rt_trace_level_option, event & 0x7FFFFFFFu,
                                 level & ~rt_trace_level_option, l.count, l.lengths, l.types, l.values};
    rt_trace_emit(0, &block);
}

void rt_trace_event(uint32_t event, uint32_t level, ...)
{
    va_list args;
    va_start(args, level);
    rt_trace_vevent(event, level, nullptr, args);
    va_end(args);
}
