// Colour tables, their searches and the colour names of a screen state.
// Indexes come only from scans below the entry count, so no search or
// addition reaches past the arrays, whatever the bitmap's padding bits hold.
#include <stdlib.h>
#include <string.h>
#include "kernel/run_time_errors.h"
#include "rts_error_numbers.h"
#include "screen/attr_maps.h"

colour_table* colour_table_create(uint32_t count)
{
    // An empty table is never made: a count of 0 gives 2 entries.
    if (count == 0)
        count = 2;
    auto* table = static_cast<colour_table*>(calloc(1, sizeof(colour_table)));
    if (!table)
        return nullptr;
    table->count = count;
    table->red = static_cast<uint16_t*>(calloc(count, 2));
    table->green = static_cast<uint16_t*>(calloc(count, 2));
    table->blue = static_cast<uint16_t*>(calloc(count, 2));
    // One bit per entry, all clear, so a new table has no colour in use. The extra byte covers a
    // remainder: 10 entries need 2 bytes.
    table->in_use = static_cast<uint8_t*>(calloc(count / 8 + 1, 1));
    if (!table->red || !table->green || !table->blue || !table->in_use) {
        // The table was zeroed, so arrays that failed are null and free ignores them.
        colour_table_free(table);
        return nullptr;
    }
    return table;
}

void colour_table_free(colour_table* table)
{
    if (!table)
        return;
    free(table->red);
    free(table->green);
    free(table->blue);
    free(table->in_use);
    free(table);
}

colour_table* colour_table_copy(const colour_table* table)
{
    if (!table)
        return nullptr;
    colour_table* copy = colour_table_create(table->count);
    if (!copy)
        return nullptr;
    // Components are 16 bits wide, hence two bytes per entry. The bitmap length must match the one
    // in colour_table_create.
    memcpy(copy->red, table->red, table->count * 2);
    memcpy(copy->green, table->green, table->count * 2);
    memcpy(copy->blue, table->blue, table->count * 2);
    memcpy(copy->in_use, table->in_use, table->count / 8 + 1);
    return copy;
}

bool colour_in_use(const colour_table* table, uint32_t index)
{
    return index < table->count && (table->in_use[index / 8] >> (index % 8) & 1);
}

// An index past the table is ignored, as colour_in_use answers false for it.
void colour_mark(colour_table* table, uint32_t index)
{
    if (index < table->count)
        table->in_use[index / 8] |= uint8_t(1u << (index % 8));
}

namespace {

uint32_t distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

}  // namespace

// Answers 0 for an exact or newly added colour and 1 for a nearest one. With no entry in use and
// adding not allowed, it gives index 0 and answers 1.
int colour_find(const screen_state* state, colour_table* table, uint32_t red, uint32_t green, uint32_t blue,
                uint32_t* index)
{
    uint32_t best = 0, best_distance = UINT32_MAX;
    // Goes from the top down and replaces the best only on a smaller distance, so the highest
    // index wins a tie. Distance is the sum of the three component differences.
    for (uint32_t i = table->count; i-- > 0;) {
        if (!colour_in_use(table, i))
            continue;
        uint32_t d = distance(table->red[i], red) + distance(table->green[i], green) + distance(table->blue[i], blue);
        if (d < best_distance) {
            best = i;
            best_distance = d;
            if (d == 0)
                break;
        }
    }
    if (best_distance == 0) {
        *index = best;
        return 0;
    }
    // Bit 0 of colour_flags lets a missing colour be added. It takes the lowest unused entry; a
    // full table falls through to the nearest match.
    if (state->colour_flags & 1) {
        for (uint32_t i = 0; i < table->count; ++i) {
            if (colour_in_use(table, i))
                continue;
            table->red[i] = uint16_t(red);
            table->green[i] = uint16_t(green);
            table->blue[i] = uint16_t(blue);
            colour_mark(table, i);
            *index = i;
            return 0;
        }
    }
    *index = best;
    return 1;
}

// Compares reduced codes rather than full components, so different colours can match the same
// code. The lowest such index is returned, or -1.
int32_t colour_find_code(const colour_table* table, uint32_t code)
{
    for (uint32_t i = 0; i < table->count; ++i)
        if (colour_in_use(table, i) && colour_code(table->red[i], table->green[i], table->blue[i]) == code)
            return int32_t(i);
    return -1;
}

// ---- colour names --------------------------------------------------------

namespace {

const colour_name builtin_names[] = {
    {"black", 0, 0, 0},     {"blue", 0, 0, 255},      {"green", 0, 255, 0},
    {"cyan", 0, 255, 255},  {"red", 255, 0, 0},       {"magenta", 255, 0, 255},
    {"yellow", 255, 255, 0}, {"brown", 255, 255, 0},  {"white", 255, 255, 255},
};
constexpr uint32_t builtin_count = sizeof(builtin_names) / sizeof(builtin_names[0]);

// Lower case only: colour_spec_lookup has already folded the text.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool hex_form(const char* text, uint32_t length, colour_spec* out)
{
    // One "#" and three equal groups of 1 to 4 digits give exactly these lengths.
    if (length != 4 && length != 7 && length != 10 && length != 13)
        return false;
    uint32_t n = (length - 1) / 3;
    uint16_t parts[3];
    for (uint32_t g = 0; g < 3; ++g) {
        uint32_t value = 0;
        for (uint32_t k = 0; k < n; ++k) {
            int d = hex_digit(text[1 + g * n + k]);
            if (d < 0)
                return false;
            value = value << 4 | uint32_t(d);
        }
        // Moves short groups to the top of 16 bits: "#f00" gives red 0xF000, "#ff0000" gives
        // 0xFF00.
        parts[g] = uint16_t(value << (4 * (4 - n)));
    }
    *out = {parts[0], parts[1], parts[2], true};
    return true;
}

}  // namespace

void colour_names_build(screen_state* state)
{
    if (state->names)
        return;
    auto* list = static_cast<colour_name*>(calloc(builtin_count, sizeof(colour_name)));
    if (!list)
        kQt_execerr(rts_error_memory_short);
    uint32_t count = 0, longest = 0;
    for (const colour_name& entry : builtin_names) {
        uint32_t at = 0;
        // Finds the sorted place for the name, so the list ends up in alphabetical order; an equal
        // name is skipped and the first one kept.
        while (at < count && strcmp(list[at].name, entry.name) < 0)
            ++at;
        if (at < count && strcmp(list[at].name, entry.name) == 0)
            continue;
        memmove(&list[at + 1], &list[at], (count - at) * sizeof(colour_name));
        list[at] = entry;
        ++count;
        uint32_t length = uint32_t(strlen(entry.name));
        if (length > longest)
            longest = length;
    }
    auto* buffer = static_cast<char*>(calloc(longest + 1, 1));
    if (!buffer) {
        free(list);
        kQt_execerr(rts_error_memory_short);
    }
    // The state is filled in only after both allocations succeed. A set names pointer marks the
    // work as done, so it must not appear early.
    state->names = list;
    state->name_count = count;
    state->longest_name = longest;
    state->name_buffer = buffer;
}

void colour_names_free(screen_state* state)
{
    free(state->names);
    free(state->name_buffer);
    // Clearing the pointer lets colour_names_build make the list again on next use.
    state->names = nullptr;
    state->name_buffer = nullptr;
    state->name_count = 0;
    state->longest_name = 0;
}

bool colour_spec_lookup(screen_state* state, const uint8_t* counted, colour_spec* out)
{
    colour_names_build(state);
    uint32_t length = counted[0];
    const uint8_t* text = counted + 1;
    // Trailing blanks are dropped before the length tests, so a padded field such as "RED   "
    // still matches "red". Blanks alone count as no colour.
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t'))
        --length;
    // The "#" forms are up to 13 characters; only names are bound by the longest name.
    char work[16];
    if (length == 0 || length > 13)
        return false;
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t c = text[i];
        work[i] = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    work[length] = 0;
    if (work[0] == '#')
        return hex_form(work, length, out);
    // Nothing longer than the longest name can match. This comes after the "#" branch, whose forms
    // may be longer.
    if (length > state->longest_name)
        return false;
    // The whole text is the name: a NUL inside it ends no comparison early.
    for (uint32_t i = 0; i < state->name_count; ++i)
        if (strlen(state->names[i].name) == length && memcmp(state->names[i].name, work, length) == 0) {
            *out = {state->names[i].red, state->names[i].green, state->names[i].blue, false};
            return true;
        }
    return false;
}

const char* attr_colour_name(screen_state* state, uint32_t code)
{
    colour_names_build(state);
    // Each 3-bit level becomes the top of its band: 0 gives 31, 3 gives 127 and 7 gives 255. Pure
    // red thus becomes 255, 31, 31 and is 62 away from "red", still its nearest name.
    uint32_t red = (code >> 6 & 7) * 32 + 31, green = (code >> 3 & 7) * 32 + 31, blue = (code & 7) * 32 + 31;
    const char* best = nullptr;
    uint32_t best_distance = UINT32_MAX;
    for (uint32_t i = 0; i < state->name_count; ++i) {
        const colour_name& n = state->names[i];
        uint32_t d = distance(n.red, red) + distance(n.green, green) + distance(n.blue, blue);
        // On a tie the earlier name in alphabetical order stays: "brown" and "yellow" have equal
        // values, so "brown" is returned.
        if (d < best_distance) {
            best = n.name;
            best_distance = d;
            if (d == 0)
                break;
        }
    }
    return best;
}
