/*
 * Turns terminal input into key values, both for single typed bytes and for the escape sequences
 * of named keys. key_terminfo_parse fills a key_sequences from a compiled terminfo entry, and
 * key_sequence_match later compares input with it. Row k of string_indexes, of key_named_table and
 * of the filled sequences must mean the same key, since both functions join them by index alone.
 */
#include "screen/key_table.h"
#include <string.h>

namespace {

#include "screen/key_table_data.inc"

static_assert(sizeof key_named_table / sizeof key_named_table[0] == key_named_count);

// Where each capability stands among a compiled entry's strings.
struct capability_index {
    const char* name;
    uint32_t index;
};
const capability_index string_indexes[] = {
    {"kich1", 77}, {"kdch1", 59}, {"khome", 76}, {"kend", 164}, {"kpp", 82}, {"knp", 81},
    {"kcuu1", 87}, {"kcud1", 61}, {"kcub1", 79}, {"kcuf1", 83}, {"kf1", 66}, {"kf2", 68},
    {"kf3", 69},   {"kf4", 70},   {"kf5", 71},   {"kf6", 72},   {"kf7", 73}, {"kf8", 74},
    {"kf9", 75},   {"kf10", 67},  {"kf11", 216}, {"kf12", 217},
};

// Whether the first `n` bytes agree; a sequence of the keypad's
// application mode ("ESC O x") also matches its cursor-mode twin "ESC [ x",
// which a terminal sends while that mode is off.
bool sequence_begins(const char* seq, const uint8_t* bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        uint8_t s = uint8_t(seq[i]);
        if (bytes[i] != s && !(i == 1 && s == 'O' && seq[0] == 0x1B && bytes[i] == '['))
            return false;
    }
    return true;
}

// Little-endian and sign-extended, so the bytes FF FF give -1 and the callers' tests for negative
// values catch absent entries.
int32_t read16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

}  // namespace

uint16_t key_of_byte(uint8_t byte) { return uint16_t(byte << 8 | (byte < 128 ? key_scan_of_char[byte] : 0)); }

const key_named* key_named_keys() { return key_named_table; }

bool key_terminfo_parse(const uint8_t* data, size_t size, key_sequences* out)
{
    memset(out, 0, sizeof *out);
    if (size < 12)
        return false;
    int32_t magic = read16(data);
    if (magic != 0432 && magic != 01036)
        return false;
    size_t number_size = magic == 01036 ? 4 : 2;
    int32_t names = read16(data + 2), booleans = read16(data + 4), numbers = read16(data + 6);
    int32_t strings = read16(data + 8), table_size = read16(data + 10);
    if (names < 0 || booleans < 0 || numbers < 0 || strings < 0 || table_size < 0)
        return false;
    size_t at = 12 + size_t(names) + size_t(booleans);
    // The numbers start on an even offset: names 25 and booleans 38 give 75, moved up to 76.
    at += at & 1;
    at += size_t(numbers) * number_size;
    size_t offsets = at, table = offsets + 2 * size_t(strings);
    // This one check covers the reads below, which stay inside the offsets and the string table.
    if (table + size_t(table_size) > size)
        return false;
    for (uint32_t k = 0; k < key_named_count; ++k) {
        const capability_index& cap = string_indexes[k];
        if (cap.index >= uint32_t(strings))
            continue;
        int32_t offset = read16(data + offsets + 2 * cap.index);
        if (offset < 0 || offset >= table_size)
            continue;
        const uint8_t* text = data + table + offset;
        size_t left = size_t(table_size - offset);
        size_t n = 0;
        while (n < left && text[n])
            ++n;
        // Skips a string with no terminator inside the table, an empty one, and one over 15 bytes,
        // which would leave no room for the closing zero that memset supplied.
        if (n == left || n == 0 || n > key_sequence_max)
            continue;
        memcpy(out->bytes[k], text, n);
    }
    return true;
}

int32_t key_sequence_match(const key_sequences* keys, const uint8_t* bytes, size_t length, size_t* used)
{
    bool partial = false;
    for (uint32_t k = 0; k < key_named_count; ++k) {
        const char* seq = keys->bytes[k];
        size_t n = strlen(seq);
        if (n == 0)
            continue;
        size_t common = n < length ? n : length;
        if (!sequence_begins(seq, bytes, common))
            continue;
        if (length >= n) {
            *used = n;
            return int32_t(key_named_table[k].character << 8 | key_named_table[k].scan);
        }
        // Only remembered, because a later key may still match in full and that wins. With length
        // 0 any non-empty sequence counts as partial, giving -2.
        partial = true;
    }
    return partial ? -2 : -1;
}
