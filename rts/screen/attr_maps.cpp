// Attribute maps: their templates, the colour table each one is refreshed
// with, the private copy made before a change of a shared map, and the
// searches from a word back to its byte.
#include <stdlib.h>
#include <string.h>
#include "kernel/run_time_errors.h"
#include "rts_error_numbers.h"
#include "screen/attr_maps.h"

uint8_t attr_pc_masks[7] = {0x08, 0x10, 0x40, 0x00, 0x80, 0x20, 0x00};

namespace {

// The codes of PC colours 0-7: black, blue, green, cyan, red, magenta, brown, white.
constexpr uint32_t pc_codes[8] = {0x000, 0x007, 0x038, 0x03F, 0x1C0, 0x1C7, 0x1F8, 0x1FF};

uint32_t template_word(uint32_t kind, uint32_t b)
{
    uint32_t low = b % 8, high = (b / 16) % 8;
    uint32_t flags = (b >> 3 & 1) | (b >> 7 & 1) << 3;
    switch (kind) {
    case 1:
        if (low == 1)
            flags |= attr_flag_underline;
        if (high == 7 && low == 0)
            flags |= attr_flag_reverse;
        return attr_word_make(low == 0 && high == 0 ? 0 : 0x1FF, 0, flags);
    case 2:
        return attr_word_make(pc_codes[low], pc_codes[high], flags);
    default:
        return 0x9FF80000u + b;
    }
}

uint32_t absdiff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

uint32_t code_distance(uint32_t a, uint32_t b)
{
    return absdiff(a >> 6 & 7, b >> 6 & 7) + absdiff(a >> 3 & 7, b >> 3 & 7) + absdiff(a & 7, b & 7);
}

// The word as compared: normalised, with reverse exchanging the colours.
void compare_form(uint32_t word, uint32_t* fg, uint32_t* bg)
{
    *fg = attr_fg_code(word);
    *bg = attr_bg_code(word);
    if (word & attr_flag_reverse) {
        uint32_t t = *fg;
        *fg = *bg;
        *bg = t;
    }
}

}  // namespace

attr_map* attr_map_create(uint32_t kind)
{
    if (kind > 2)
        return nullptr;
    auto* map = static_cast<attr_map*>(calloc(1, sizeof(attr_map)));
    if (!map)
        return nullptr;
    for (uint32_t b = 0; b < 256; ++b)
        map->words[b] = template_word(kind, b);
    map->flags = kind == 2 ? attr_map_rebuild | attr_map_pc_rule : attr_map_rebuild;
    map->free_count = 256;
    return map;
}

void attr_map_drop_colours(attr_map* map)
{
    colour_table_free(map->own);
    colour_table_free(map->second);
    map->own = map->second = map->current = nullptr;
    map->flags |= attr_map_rebuild;
}

void attr_map_drop(attr_map* map)
{
    if (!map || map->shares > 0)
        return;
    attr_map_drop_colours(map);
    if (!(map->flags & attr_map_keep))
        free(map);
}

void attr_map_refresh(rt_thread_area* area, attr_map* map)
{
    if (!map || !(map->flags & attr_map_rebuild))
        return;
    screen_state* state = screen_state_of(area);
    uint32_t n = screen_palette_size(area);
    colour_table* table = colour_table_create(n);
    if (!table)
        kQt_execerr(rts_error_memory_short);
    if (n == 0) {
        table->red[1] = table->green[1] = table->blue[1] = 255;
    } else {
        const screen_ext_table* ext = state->handler.ext;
        for (uint32_t i = 0; i < n; ++i) {
            uint16_t rgb[3] = {0, 0, 0};
            if (ext && ext->palette_colour)
                ext->palette_colour(area, i, rgb);
            table->red[i] = uint16_t(rgb[0] >> 8);
            table->green[i] = uint16_t(rgb[1] >> 8);
            table->blue[i] = uint16_t(rgb[2] >> 8);
        }
    }
    for (uint32_t i = 0; i < table->count; ++i)
        colour_mark(table, i);
    colour_table_free(map->own);
    map->own = map->current = table;
    uint32_t capacity = 0;
    for (uint32_t c : state->attr_counts)
        capacity = c > capacity ? c : capacity;
    state->attr_capacity = capacity;
    if ((map->flags & attr_map_pc_rule) && state->screen_mode == 2) {
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t word = attr_word_make(pc_codes[b % 8], 0, 0);
            for (uint32_t j = 0; j < 7; ++j)
                if (attr_pc_masks[j] & b)
                    word |= 1u << j;
            map->words[b] = word;
        }
    }
    map->flags &= ~uint32_t(attr_map_rebuild);
}

void attr_map_make_private(rt_thread_area* area, int flag)
{
    screen_view_sync(area, 1);
    screen_state* state = screen_state_of(area);
    attr_map* old = state->working ? state->working->map : nullptr;
    if (!old)
        return;
    attr_map_refresh(area, old);
    bool shared = old->shares != 0 || ((old->flags & attr_map_keep) && !(old->flags & attr_map_private_ok));
    if (!flag || !shared)
        return;
    attr_map* map = attr_map_create(state->template_kind);
    if (!map)
        return;
    // The copy keeps the old map's words and counts, so bytes already
    // handed out stay allocated and are never handed out twice.
    memcpy(map->words, old->words, sizeof map->words);
    memcpy(map->counts, old->counts, sizeof map->counts);
    map->free_count = old->free_count;
    memcpy(map->session, old->session, sizeof map->session);
    map->flags = (map->flags & ~uint32_t(attr_map_session_valid)) | (old->flags & attr_map_session_valid);
    if (old->own) {
        map->own = colour_table_copy(old->own);
        map->second = colour_table_copy(old->second);
        if (!map->own || (old->second && !map->second)) {
            attr_map_drop_colours(map);
            free(map);
            return;
        }
        map->current = old->current == old->second ? map->second : map->own;
        map->flags &= ~uint32_t(attr_map_rebuild);
    }
    state->working->map = map;
    attr_map_drop(old);
}

int64_t attr_word_from_colours(const colour_table* table, const uint8_t* entry)
{
    uint32_t fg = uint32_t(entry[0]) << 24 | uint32_t(entry[1]) << 16 | uint32_t(entry[2]) << 8 | entry[3];
    uint32_t bg = uint32_t(entry[4]) << 24 | uint32_t(entry[5]) << 16 | uint32_t(entry[6]) << 8 | entry[7];
    if (!table || fg >= table->count || bg >= table->count)
        return -1;
    return attr_word_make(colour_code(table->red[fg], table->green[fg], table->blue[fg]),
                          colour_code(table->red[bg], table->green[bg], table->blue[bg]), entry[8]);
}

int32_t attr_find_exact(const attr_map* map, uint32_t word)
{
    word = attr_normalise(word);
    for (uint32_t b = 0; b < 256; ++b)
        if (map->words[b] == word)
            return int32_t(b);
    return -1;
}

uint32_t attr_find_nearest(const attr_map* map, uint32_t word)
{
    word = attr_normalise(word);
    uint32_t want_fg, want_bg;
    compare_form(word, &want_fg, &want_bg);
    uint32_t best = 0, best1 = UINT32_MAX, best2 = UINT32_MAX, best3 = UINT32_MAX;
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t stored = map->words[b], fg, bg;
        compare_form(stored, &fg, &bg);
        uint32_t d1 = code_distance(bg, want_bg), d2 = code_distance(fg, want_fg);
        uint32_t d3 = ((stored & 0x7B) ^ (word & 0x7B)) + 257;
        if (d1 < best1 || (d1 == best1 && (d2 < best2 || (d2 == best2 && d3 <= best3)))) {
            best = b;
            best1 = d1;
            best2 = d2;
            best3 = d3;
        }
    }
    return best;
}

uint8_t attr_byte_of_word(const attr_map* map, uint32_t word)
{
    int32_t exact = attr_find_exact(map, word);
    return uint8_t(exact >= 0 ? uint32_t(exact) : attr_find_nearest(map, word));
}
