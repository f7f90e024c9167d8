// Attribute words, colour tables and attribute maps.
//
// An attribute word: bit 31 foreground given, bits 28-20 the foreground
// colour code, bit 19 background given, bits 16-8 the background code,
// bits 7-0 the flag byte (bit 0 bright, 1 underline, 2 reverse, 3 blink).
// A colour code is 3 bits each of red, green and blue (components 0-255).
// Colour tables hold 0-255 components; every index is checked against the
// entry count before an array is touched.
#pragma once
#include <stdint.h>
#include "screen/screen_state.h"

enum : uint32_t {
    attr_fg_given = 0x80000000u,
    attr_bg_given = 0x00080000u,
    attr_flag_bright = 1,
    attr_flag_underline = 2,
    attr_flag_reverse = 4,
    attr_flag_blink = 8,
};

inline uint32_t colour_code(uint32_t red, uint32_t green, uint32_t blue)
{
    return (red >> 5) << 6 | (green >> 5) << 3 | (blue >> 5);
}
inline uint32_t attr_word_make(uint32_t fg_code, uint32_t bg_code, uint32_t flags)
{
    return attr_fg_given | (fg_code & 0x1FF) << 20 | attr_bg_given | (bg_code & 0x1FF) << 8 | (flags & 0xFF);
}
inline uint32_t attr_fg_code(uint32_t word) { return word & attr_fg_given ? word >> 20 & 0x1FF : 0x1FF; }
inline uint32_t attr_bg_code(uint32_t word) { return word & attr_bg_given ? word >> 8 & 0x1FF : 0; }
// Missing colours read as white foreground and black background.
inline uint32_t attr_normalise(uint32_t word) { return attr_word_make(attr_fg_code(word), attr_bg_code(word), word); }

struct colour_table {
    uint32_t count;
    uint16_t* red;
    uint16_t* green;
    uint16_t* blue;
    uint8_t* in_use;   // count / 8 + 1 bytes; bit i % 8 of byte i / 8
};

colour_table* colour_table_create(uint32_t count);   // 0 means 2; null when memory fails
void colour_table_free(colour_table* table);
colour_table* colour_table_copy(const colour_table* table);
bool colour_in_use(const colour_table* table, uint32_t index);
void colour_mark(colour_table* table, uint32_t index);
// The entry for a colour: result 0 exact (or newly added when the state
// allows adding), 1 the nearest entry.
int colour_find(const screen_state* state, colour_table* table, uint32_t red, uint32_t green, uint32_t blue,
                uint32_t* index);
// The lowest index in use whose components' top three bits are these; -1 when none.
int32_t colour_find_code(const colour_table* table, uint32_t code);

enum : uint32_t {
    attr_map_keep = 0x01,          // not released when dropped; made private before a change
    attr_map_private_ok = 0x40,
    attr_map_session_valid = 0x08,
    attr_map_rebuild = 0x80,
    attr_map_pc_rule = 0x100,
};

struct attr_map {
    colour_table* own;
    colour_table* second;
    colour_table* current;
    int16_t counts[256];   // 0 free, -1 fixed, n allocated n times
    uint32_t words[256];
    uint32_t flags;
    uint16_t shares;       // saved handles that refer to the map
    uint16_t free_count;
    uint8_t session[16];
};

attr_map* attr_map_create(uint32_t kind);   // kinds 0-2; null for others or when memory fails
void attr_map_drop_colours(attr_map* map);
void attr_map_drop(attr_map* map);
void attr_map_refresh(rt_thread_area* area, attr_map* map);
void attr_map_make_private(rt_thread_area* area, int flag);
// The word built from two colour-table entries; -1 when an index is past the table.
int64_t attr_word_from_colours(const colour_table* table, const uint8_t* entry);
int32_t attr_find_exact(const attr_map* map, uint32_t word);
uint32_t attr_find_nearest(const attr_map* map, uint32_t word);
// The byte that shows a word: the exact one, else the nearest.
uint8_t attr_byte_of_word(const attr_map* map, uint32_t word);

// Seven masks that give the PC colour rule's flag bits in screen mode 2.
extern uint8_t attr_pc_masks[7];

// Colour names: the state's sorted list, built on first use.
struct colour_name {
    char name[16];
    uint8_t red, green, blue;
};
void colour_names_build(screen_state* state);
void colour_names_free(screen_state* state);
// A colour spec: a name (components 0-255) or a "#" form (16-bit components).
struct colour_spec {
    uint16_t red, green, blue;
    bool hex;
};
bool colour_spec_lookup(screen_state* state, const uint8_t* counted, colour_spec* out);
// The name of the list entry nearest to a colour code; null when the list is empty.
const char* attr_colour_name(screen_state* state, uint32_t code);

// The attribute and colour operations of the handler table (slots 23-39).
int32_t attr_get_info(rt_thread_area* area, uint8_t* info);
int32_t colour_allocate(rt_thread_area* area, const uint8_t* count, uint8_t* entries, uint8_t* indexes);
int32_t colour_query(rt_thread_area* area, const uint8_t* count, const uint8_t* indexes, uint8_t* entries);
int32_t attr_op_unsupported(rt_thread_area* area);
int32_t attr_vc_allocate_unsupported(rt_thread_area* area, void* a, void* b, void* c);
int32_t attr_vc_destroy_unsupported(rt_thread_area* area);
int32_t attr_set_list(rt_thread_area* area, const uint8_t* count, const uint8_t* bytes, const uint8_t* entries);
int32_t attr_get_list(rt_thread_area* area, const uint8_t* count, const uint8_t* bytes, uint8_t* entries);
int32_t colour_name_to_rgb(rt_thread_area* area, const uint8_t* colour, uint8_t* rgb);
int32_t attr_palette_size(rt_thread_area* area);
int32_t attr_map_set_pc(rt_thread_area* area);
int32_t attr_map_save(rt_thread_area* area, void** handle);
int32_t attr_map_restore(rt_thread_area* area, void** handle);
int32_t attr_allocate(rt_thread_area* area, const uint8_t* foreground, const uint8_t* background, uint32_t flags);
int32_t attr_free(rt_thread_area* area, uint32_t byte);
int32_t attr_free_list(rt_thread_area* area, const uint8_t* bytes, uint32_t count);
int32_t attr_get_details(rt_thread_area* area, uint32_t byte, uint8_t* foreground, uint8_t* background,
                         uint8_t* flags);
// Fills a handler table's slots 23-39 with the operations above.
void attr_ops_fill(screen_handler_table* table);

// The 16 session attribute bytes.
void session_attrs_build(rt_thread_area* area);
uint8_t* session_attrs_get(rt_thread_area* area, uint8_t* out);
void session_attrs_set(rt_thread_area* area, const uint8_t* bytes);

extern "C" TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t CBL_SCR_NAME_TO_RGB(const uint8_t* colour, uint8_t* rgb);
