// The attribute and colour operations of a screen handler (slots 23-39),
// on the working image's attribute map. Each runs under the screen lock its
// caller holds. Saved map handles are kept in a list and checked against it
// before use, so an unknown handle is never read.
#include <stdlib.h>
#include <string.h>
#include "exec/call_glue.h"
#include "kernel/run_time_errors.h"
#include "platform/byte_order.h"
#include "rts_error_numbers.h"
#include "screen/attr_maps.h"

namespace {


// Maps with a saved handle (share count above 0).
plat_lock saved_lock = PLAT_LOCK_INIT;
// The list belongs to the process, not to one screen, so it has its own lock beside the screen
// lock. It is unordered and holds a map once at most.
attr_map** saved_maps;
uint32_t saved_count, saved_capacity;

// A map saved twice keeps one entry; its share count tells how many handles are out. The answer is
// false only when the list cannot grow, and the old list then stays as it was.
bool saved_add(attr_map* map)
{
    plat_lock_enter(&saved_lock);
    bool ok = true;
    uint32_t i = 0;
    while (i < saved_count && saved_maps[i] != map)
        ++i;
    if (i == saved_count) {
        if (saved_count == saved_capacity) {
            uint32_t grown = saved_capacity ? saved_capacity * 2 : 8;
            // Capacity runs 0, 8, 16, 32. The result is held apart until it is known, because a
            // failed realloc leaves the old block allocated and saved_maps must go on pointing to
            // it.
            auto* list = static_cast<attr_map**>(realloc(saved_maps, grown * sizeof(attr_map*)));
            ok = list != nullptr;
            if (ok) {
                saved_maps = list;
                saved_capacity = grown;
            }
        }
        if (ok)
            saved_maps[saved_count++] = map;
    }
    plat_lock_leave(&saved_lock);
    return ok;
}

// Compares addresses and never reads through the handle, so a stale value simply answers false.
bool saved_known(const void* handle)
{
    plat_lock_enter(&saved_lock);
    bool found = false;
    for (uint32_t i = 0; i < saved_count && !found; ++i)
        found = saved_maps[i] == handle;
    plat_lock_leave(&saved_lock);
    return found;
}

void saved_remove(attr_map* map)
{
    plat_lock_enter(&saved_lock);
    for (uint32_t i = 0; i < saved_count; ++i)
        if (saved_maps[i] == map) {
            // Order carries no meaning here, so the last entry fills the gap. One removal is
            // enough because saved_add admits no duplicates.
            saved_maps[i] = saved_maps[--saved_count];
            break;
        }
    plat_lock_leave(&saved_lock);
}

// Syncs the view before the working image is read, then refreshes its map. The map is null when
// there is no working image, and the operations that read through it need one.
attr_map* working_map(rt_thread_area* area)
{
    screen_view_sync(area, 1);
    screen_state* state = screen_state_of(area);
    attr_map* map = state->working ? state->working->map : nullptr;
    attr_map_refresh(area, map);
    return map;
}

screen_image* working_image(rt_thread_area* area) { return screen_state_of(area)->working; }

// A resolved colour on the table's 0-255 scale.
void spec_or_fallback(screen_state* state, const uint8_t* text, const char* fallback, colour_spec* out)
{
    if (colour_spec_lookup(state, text, out))
        return;
    // The lookup takes counted text: "white" becomes the byte 5 and five letters. The buffer
    // limits a fallback to 15 characters.
    uint8_t counted[16];
    counted[0] = uint8_t(strlen(fallback));
    memcpy(counted + 1, fallback, counted[0]);
    // Both fallbacks in use are built-in names, so a miss here is an internal error and not bad
    // caller input.
    if (!colour_spec_lookup(state, counted, out))
        rt_assert_fail(rts_error_internal_fault, 0, "@(#)$Id: shattr 1 $", __FILE__, __LINE__, 0);
}

// Hex forms carry 16 bits per component, names 8. "#f00" arrives with red 0xF000 and leaves with
// 0xF0, which is 240. Clearing the flag keeps a second call from shifting again.
void to_table_scale(colour_spec* spec)
{
    if (!spec->hex)
        return;
    spec->red >>= 8;
    spec->green >>= 8;
    spec->blue >>= 8;
    spec->hex = false;
}

// Writes counted text without a terminator, so the target needs one byte more than the name's
// length.
void store_name(uint8_t* out, const char* name)
{
    uint8_t length = uint8_t(strlen(name));
    out[0] = length;
    memcpy(out + 1, name, length);
}

}  // namespace

int32_t attr_get_info(rt_thread_area* area, uint8_t* info)
{
    working_map(area);
    screen_state* state = screen_state_of(area);
    uint32_t c = state->palette_size;
    // The size goes out high byte first: a palette of 16 gives 2, 0, 16 and one of 256 gives 2, 1,
    // 0. Sizes up to 2, including 0, are all reported as 2 colours with a leading 1.
    if (c > 2) {
        info[0] = 2;
        info[1] = uint8_t(c >> 8);
        info[2] = uint8_t(c);
        info[3] = 0;
        // One byte holds the capacity: 256 attributes read as 255.
        info[4] = uint8_t(state->attr_capacity > 255 ? 255 : state->attr_capacity);
    } else {
        info[0] = 1;
        info[1] = 0;
        info[2] = 2;
        info[3] = info[4] = 0;
    }
    return 0;
}

// Entries are 8 bytes apart, with red, green and blue in bytes 0, 2 and 4. A colour that only gets
// its nearest match turns the result to 4, but the loop goes on and every index is written.
int32_t colour_allocate(rt_thread_area* area, const uint8_t* count, uint8_t* entries, uint8_t* indexes)
{
    attr_map* map = working_map(area);
    screen_state* state = screen_state_of(area);
    int32_t result = 0;
    for (uint32_t i = 0, n = be16(count); i < n; ++i) {
        uint8_t* e = entries + 8 * i;
        e[1] = e[3] = e[5] = 0;
        uint32_t index = 0;
        if (colour_find(state, map->current, e[0], e[2], e[4], &index) != 0)
            result = 4;
        put_be32(indexes + 4 * i, index);
    }
    return result;
}

int32_t colour_query(rt_thread_area* area, const uint8_t* count, const uint8_t* indexes, uint8_t* entries)
{
    const colour_table* table = working_map(area)->current;
    for (uint32_t i = 0, n = be16(count); i < n; ++i) {
        uint32_t index = be32(indexes + 4 * i);
        // Entries before the bad index have already been filled in when this returns.
        if (index >= table->count)
            return 2;
        uint8_t* e = entries + 8 * i;
        e[0] = uint8_t(table->red[index]);
        e[2] = uint8_t(table->green[index]);
        e[4] = uint8_t(table->blue[index]);
        e[1] = e[3] = e[5] = 0;
    }
    return 0;
}

int32_t attr_op_unsupported(rt_thread_area*) { return 5; }
int32_t attr_vc_allocate_unsupported(rt_thread_area*, void*, void*, void*) { return 5; }
int32_t attr_vc_destroy_unsupported(rt_thread_area*) { return 7; }

int32_t attr_set_list(rt_thread_area* area, const uint8_t* count, const uint8_t* bytes, const uint8_t* entries)
{
    working_map(area);
    // The map is about to be written, so the image first gets one of its own. That can replace the
    // map, which is why it is read from the image again afterwards.
    attr_map_make_private(area, 1);
    attr_map* map = working_image(area)->map;
    for (uint32_t i = 0, n = be16(count); i < n; ++i) {
        uint8_t b = bytes[i];
        // A positive count means the byte is held through attr_allocate. Entries handled before
        // this one stay set; nothing is rolled back.
        if (map->counts[b] > 0)
            return 8;
        int64_t word = attr_word_from_colours(map->current, entries + 12 * i);
        if (word < 0)
            return 2;
        // A count of -1 marks a byte set directly: attr_allocate does not count its users and
        // attr_free leaves it alone. Setting it again only replaces the word, so free_count drops
        // once per byte.
        if (map->counts[b] == 0) {
            map->counts[b] = -1;
            --map->free_count;
        }
        map->words[b] = uint32_t(word);
    }
    return 0;
}

int32_t attr_get_list(rt_thread_area* area, const uint8_t* count, const uint8_t* bytes, uint8_t* entries)
{
    attr_map* map = working_map(area);
    for (uint32_t i = 0, n = be16(count); i < n; ++i) {
        uint32_t word = map->words[bytes[i]];
        uint8_t* e = entries + 12 * i;
        // A colour code with no entry in use gives -1, stored as four 0xFF bytes. Bytes 9 to 11 of
        // each 12-byte entry are left untouched.
        put_be32(e, uint32_t(colour_find_code(map->current, attr_fg_code(word))));
        put_be32(e + 4, uint32_t(colour_find_code(map->current, attr_bg_code(word))));
        e[8] = uint8_t(word);
    }
    return 0;
}

// An unknown colour answers 1 and leaves rgb unwritten. "#ff8000" gives the bytes 255, 0, 128, 0,
// 0, 0.
int32_t colour_name_to_rgb(rt_thread_area* area, const uint8_t* colour, uint8_t* rgb)
{
    working_map(area);
    colour_spec spec;
    if (!colour_spec_lookup(screen_state_of(area), colour, &spec))
        return 1;
    to_table_scale(&spec);
    const uint8_t out[6] = {uint8_t(spec.red), 0, uint8_t(spec.green), 0, uint8_t(spec.blue), 0};
    memcpy(rgb, out, 6);
    return 0;
}

int32_t attr_palette_size(rt_thread_area* area)
{
    working_map(area);
    return int32_t(screen_state_of(area)->palette_size);
}

int32_t attr_map_set_pc(rt_thread_area* area)
{
    working_map(area);
    screen_image* image = working_image(area);
    // Created before the old map is let go, so a failure leaves the image with the map it had.
    attr_map* map = attr_map_create(screen_state_of(area)->palette_size ? 2 : 1);
    if (!map)
        return 2;
    attr_map* old = image->map;
    image->map = map;
    attr_map_drop(old);
    return 0;
}

int32_t attr_map_save(rt_thread_area* area, void** handle)
{
    attr_map* map = working_map(area);
    // Listed before the share is counted, so a failure to list leaves the count unchanged. The
    // handle is the map's own address; no copy is made.
    if (!saved_add(map))
        kQt_execerr(rts_error_memory_short);
    ++map->shares;
    *handle = map;
    return 0;
}

int32_t attr_map_restore(rt_thread_area* area, void** handle)
{
    working_map(area);
    void* saved = *handle;
    *handle = nullptr;
    // The caller's handle is already cleared here. A null or unknown one still answers 0 and
    // leaves the image's map in place.
    if (!saved || !saved_known(saved))
        return 0;
    auto* map = static_cast<attr_map*>(saved);
    screen_image* image = working_image(area);
    attr_map* old = image->map;
    image->map = map;
    // Each restore uses up one save. After two saves the first restore leaves one share and the
    // map stays listed; the second takes it off the list, and its address is no longer accepted as
    // a handle.
    if (map->shares > 0)
        --map->shares;
    if (map->shares == 0)
        saved_remove(map);
    // When the image still has the map that was saved, dropping it would give up the map in use.
    if (old != map)
        attr_map_drop(old);
    attr_map_refresh(area, map);
    return 0;
}

int32_t attr_allocate(rt_thread_area* area, const uint8_t* foreground, const uint8_t* background, uint32_t flags)
{
    attr_map* map = working_map(area);
    screen_state* state = screen_state_of(area);
    colour_spec fg, bg;
    spec_or_fallback(state, foreground, "white", &fg);
    spec_or_fallback(state, background, "black", &bg);
    to_table_scale(&fg);
    to_table_scale(&bg);
    uint32_t fi = 0, bi = 0;
    // The match results are ignored because a nearest colour will do. The word is then built from
    // the table's own colours, not from those asked for.
    colour_find(state, map->current, fg.red, fg.green, fg.blue, &fi);
    colour_find(state, map->current, bg.red, bg.green, bg.blue, &bi);
    const colour_table* t = map->current;
    uint32_t word = attr_word_make(colour_code(t->red[fi], t->green[fi], t->blue[fi]),
                                   colour_code(t->red[bi], t->green[bi], t->blue[bi]), flags);
    int32_t found = attr_find_exact(map, word);
    if (found < 0) {
        if (map->free_count > 0) {
            attr_map_make_private(area, 1);
            map = working_image(area)->map;
            // Free bytes are handed out from 255 downwards, so the low ones go last.
            for (int32_t b = 255; b >= 0; --b)
                if (map->counts[b] == 0) {
                    map->counts[b] = 1;
                    map->words[b] = word;
                    --map->free_count;
                    return b;
                }
        }
        found = int32_t(attr_find_nearest(map, word));
    }
    int16_t& count = map->counts[found];
    // A byte set directly keeps its -1. Otherwise one more user is counted, and a byte that had
    // none leaves the free pool.
    if (count != -1) {
        if (count == 0)
            --map->free_count;
        ++count;
    }
    return found;
}

int32_t attr_free(rt_thread_area* area, uint32_t byte)
{
    attr_map* map = working_map(area);
    int16_t& count = map->counts[byte & 0xFF];
    // Skips both unused bytes (0) and directly set ones (-1), so a surplus free changes nothing.
    // Only the last user's free returns the byte to the pool.
    if (count <= 0)
        return 0;
    if (count == 1)
        ++map->free_count;
    --count;
    return 0;
}

int32_t attr_free_list(rt_thread_area* area, const uint8_t* bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        attr_free(area, bytes[i]);
    return 0;
}

int32_t attr_get_details(rt_thread_area* area, uint32_t byte, uint8_t* foreground, uint8_t* background,
                         uint8_t* flags)
{
    attr_map* map = working_map(area);
    screen_state* state = screen_state_of(area);
    uint32_t word = map->words[byte & 0xFF];
    const char* fg = attr_colour_name(state, attr_fg_code(word));
    const char* bg = attr_colour_name(state, attr_bg_code(word));
    store_name(foreground, fg ? fg : "white");
    store_name(background, bg ? bg : "black");
    *flags = uint8_t(word);
    return 0;
}

// Sets only the attribute and colour slots; the handler that passes the table fills the others
// itself.
void attr_ops_fill(screen_handler_table* table)
{
    table->attr_info = attr_get_info;
    table->colour_allocate = colour_allocate;
    table->colour_query = colour_query;
    table->vc_create = attr_op_unsupported;
    table->vc_allocate = attr_vc_allocate_unsupported;
    table->vc_destroy = attr_vc_destroy_unsupported;
    table->attr_set_list = attr_set_list;
    table->attr_get_list = attr_get_list;
    table->name_to_rgb = colour_name_to_rgb;
    table->palette_size = attr_palette_size;
    table->set_pc = attr_map_set_pc;
    table->map_save = attr_map_save;
    table->map_restore = attr_map_restore;
    table->attr_allocate = attr_allocate;
    table->attr_free = attr_free;
    table->attr_free_list = attr_free_list;
    table->attr_details = attr_get_details;
}

int32_t CBL_SCR_NAME_TO_RGB(const uint8_t* colour, uint8_t* rgb)
{
    uint32_t block = 0, result = 0;
    // Uses the area marked by the caller's context when there is one, else the current thread's.
    // The lock is then held until the return.
    rt_thread_area* area = caller_context_probe(&block, &result) ? screen_area_of_marked(block) : nullptr;
    if (!area)
        area = rt_thread_area_current();
    screen_lock_hold hold(area);
    // Opened first, like the other attribute entries: before it opens the
    // screen has the standard streams' handler, which has no colours.
    screen_init(area);
    return screen_state_of(area)->handler.ops->name_to_rgb(area, colour, rgb);
}
