// Screen states, their images and the working view. An image's planes are
// one block sized from its own capacity, and every cell index is checked
// against the view's cell count, which never exceeds that capacity.
#include "screen/screen_state.h"
#include <stdlib.h>
#include <string.h>
#include "kernel/debugger_notice.h"
#include "kernel/run_time_errors.h"
#include "os/library_attach.h"
#include "os/os_startup.h"
#include "rts_error_numbers.h"
#include "screen/attr_maps.h"
#include "screen/console_handler.h"

screen_handler screen_console_handler;
screen_program_needs screen_needs;
uint32_t screen_event_flags;
// The value runs against the name: 1 means paint at once and 0 means runs are being deferred.
uint32_t screen_deferred_paint = 1;
uint32_t screen_paint_switch = 1;
void (*screen_context_detach_hook)(rt_thread_area* area);

namespace {

// Shared by all areas without a state of their own. Its lock pointer is null until
// screen_default_init has run.
screen_state default_state;

const screen_handler stdio_handler = {&kQ_scr_stdio_handler, &screen_stdio_ext};

// The thread's key buffer, kept in the area's spare word 8.
screen_key_buffer* area_keys(rt_thread_area* area)
{
    // The spare word is 32 bits wide, so the pointer fits only where addresses are 32 bits too.
    return reinterpret_cast<screen_key_buffer*>(uintptr_t(area->save_areas_spare[8]));
}
void area_keys_set(rt_thread_area* area, screen_key_buffer* keys)
{
    area->save_areas_spare[8] = uint32_t(uintptr_t(keys));
}

// Each cell takes 4 bytes of attribute word and 1 of character, plus 1 for the third plane, all
// zeroed. At least one cell is asked for, so that a null answer means failure even for an empty
// image.
void* cells_alloc(uint32_t cells, bool third)
{
    return calloc(cells ? cells : 1, third ? 6 : 5);
}

// Lays the planes out in a block of `cells` cells.
void planes_place(screen_image* image, void* block, uint32_t cells, bool third)
{
    auto* base = static_cast<uint8_t*>(block);
    // The attribute words lead, which keeps them aligned. For 2000 cells the characters start at
    // byte 8000 and the third plane at 10000, in a block of 12000 bytes.
    image->planes = block;
    image->capacity = cells;
    image->attrs = reinterpret_cast<uint32_t*>(base);
    image->chars = base + 4 * size_t(cells);
    image->third = third ? base + 5 * size_t(cells) : nullptr;
}

// Turns the process flag into the handler's mark: 0 to paint at once, 1 to defer.
uint32_t paint_mark() { return screen_deferred_paint ? 0 : 1; }

// Scrolls the lines first to last, counted from 0 with both included, on the terminal and in the
// image, then repaints the band. Limits outside the screen are trimmed instead of refused.
void scroll_band(rt_thread_area* area, int32_t first, int32_t last, int32_t count, bool up)
{
    screen_state* state = screen_state_of(area);
    screen_image* image = state->working;
    const screen_view& view = state->view;
    if (!image || view.lines == 0)
        return;
    if (first < 0)
        first = 0;
    if (last >= int32_t(view.lines))
        last = int32_t(view.lines) - 1;
    // Tested after the trimming, so a band wholly off the screen is caught here as well.
    if (count <= 0 || first > last)
        return;
    int32_t band = last - first + 1;
    // Without this cap the count of lines to move would go negative. A count equal to the band
    // moves nothing and blanks all of it.
    if (count > band)
        count = band;
    // The handler's own scroll is skipped while painting is off, but the image below still moves,
    // so it stays correct for a later repaint.
    if (!image->painting_off) {
        auto op = up ? state->handler.ops->scroll_up : state->handler.ops->scroll_down;
        op(area, uint32_t(first), uint32_t(last), uint32_t(count));
    }
    uint32_t cols = view.columns;
    uint32_t moved = uint32_t(band - count) * cols;
    uint32_t top = uint32_t(first) * cols, shift = uint32_t(count) * cols;
    if (up) {
        // Source and target overlap whenever fewer lines scroll than half the band, so memmove is
        // needed, not memcpy.
        memmove(view.chars + top, view.chars + top + shift, moved);
        memmove(view.attrs + top, view.attrs + top + shift, moved * 4);
    } else {
        memmove(view.chars + top + shift, view.chars + top, moved);
        memmove(view.attrs + top + shift, view.attrs + top, moved * 4);
    }
    uint32_t blank_from = up ? top + moved : top;
    uint32_t blank_word = view.write_mode & screen_mode_keep ? 0 : view.default_attr;
    memset(view.chars + blank_from, ' ', shift);
    for (uint32_t i = 0; i < shift; ++i)
        view.attrs[blank_from + i] = blank_word;
    screen_paint(area, top, uint32_t(band) * cols, paint_mark());
}

}  // namespace

// ---- states and areas ----------------------------------------------------

screen_state* screen_default_state() { return &default_state; }

void screen_default_init()
{
    // Clears everything, the lock pointer included, so the lock and handler must be set after it.
    // With the standard-stream handler in place the operation table is never null, even before the
    // screen is opened.
    memset(static_cast<void*>(&default_state), 0, sizeof default_state);
    default_state.lock = os_screen_lock();
    default_state.handler = stdio_handler;
}

void screen_default_release()
{
    default_state.handler = stdio_handler;
}

// Accepts a null area, and always answers a usable state address.
screen_state* screen_state_of(rt_thread_area* area)
{
    if (area && area->screen_driver)
        return static_cast<screen_state*>(area->screen_driver);
    return &default_state;
}

// The area keeps its own copy of the lock pointer, so state and lock must change together. A null
// state selects the default one; the area itself must not be null.
void screen_state_set(rt_thread_area* area, screen_state* state)
{
    if (!state)
        state = &default_state;
    area->screen_driver = state;
    area->console_lock = state->lock;
}

void screen_thread_start(rt_thread_area* area)
{
    screen_state_set(area, &default_state);
    area_keys_set(area, static_cast<screen_key_buffer*>(calloc(1, sizeof(screen_key_buffer))));
}

void screen_thread_end(rt_thread_area* area)
{
    // The hook runs first, while the area still has its state and key buffer.
    if (screen_context_detach_hook)
        screen_context_detach_hook(area);
    free(area_keys(area));
    area_keys_set(area, nullptr);
    screen_state_set(area, &default_state);
}

rt_thread_area* screen_area_of_marked(uint32_t block)
{
    // The marked block holds the area's address at byte 20. A block of 0 gives null, which callers
    // must handle.
    return block ? *reinterpret_cast<rt_thread_area**>(uintptr_t(block) + 20) : nullptr;
}

// ---- images ---------------------------------------------------------------

screen_image* screen_image_create(rt_thread_area*, screen_state* state, uint32_t columns, uint32_t lines)
{
    auto* image = static_cast<screen_image*>(calloc(1, sizeof(screen_image)));
    bool third = state->screen_mode == 2;
    uint32_t cells = columns * lines;
    // Each allocation is tried only if the one before worked, so the single test of the map covers
    // all three, and free accepts the ones that stayed null.
    void* block = image ? cells_alloc(cells, third) : nullptr;
    attr_map* map = block ? attr_map_create(state->template_kind) : nullptr;
    if (!map) {
        free(block);
        free(image);
        kQt_execerr(rts_error_memory_short);
    }
    planes_place(image, block, cells, third);
    // The block came zeroed, but a blank cell holds a space. The attribute words stay 0.
    memset(image->chars, ' ', cells);
    image->columns = columns;
    image->lines = lines;
    image->scroll_top = 0;
    // With no lines, the subtraction would wrap to a huge line number.
    image->scroll_bottom = lines ? lines - 1 : 0;
    image->cursor_row = state->initial_row;
    image->cursor_col = state->initial_col;
    image->cursor_shown = 1;
    image->map = map;
    return image;
}

void screen_image_free(screen_image* image)
{
    if (!image)
        return;
    // The image owns its map and its planes, so both must go before the record that points to
    // them.
    attr_map_drop(image->map);
    free(image->planes);
    free(image);
}

void screen_image_resize(uint32_t columns, uint32_t lines, screen_image* image)
{
    // No area is passed in, so the state changed here is that of the calling thread.
    rt_thread_area* area = rt_thread_area_current();
    screen_state* state = screen_state_of(area);
    if (!image)
        return;
    uint32_t cells = columns * lines;
    // The old image decides whether there is a third plane, not the state's present screen mode,
    // since the copy below needs one on both sides.
    bool third = image->third != nullptr;
    void* block = cells_alloc(cells, third);
    if (!block)
        kQt_execerr(rts_error_memory_short);
    // planes_place overwrites the plane pointers, so the old record is copied first; it is needed
    // for the row copies and for the final free.
    screen_image old = *image;
    planes_place(image, block, cells, third);
    memset(image->chars, ' ', cells);
    uint32_t keep_cols = old.columns < columns ? old.columns : columns;
    uint32_t keep_lines = old.lines < lines ? old.lines : lines;
    // Rows are copied one by one because their starts shift with the width. Going from 80 by 25 to
    // 100 by 20 keeps 80 columns of 20 lines, and row 2 moves from cell 160 to cell 200.
    for (uint32_t r = 0; r < keep_lines; ++r) {
        memcpy(image->chars + r * columns, old.chars + r * old.columns, keep_cols);
        memcpy(image->attrs + r * columns, old.attrs + r * old.columns, keep_cols * 4);
        if (third)
            memcpy(image->third + r * columns, old.third + r * old.columns, keep_cols);
    }
    free(old.planes);
    image->columns = columns;
    image->lines = lines;
    image->cursor_row = 0;
    image->scroll_top = 0;
    image->scroll_bottom = lines ? lines - 1 : 0;
    state->max_columns = columns;
    state->max_lines = lines;
    // The view holds copies of the plane pointers and sizes; without this it would still point
    // into the block just freed.
    if (state->working == image)
        screen_view_select(area, image);
}

// ---- open and close ------------------------------------------------------

int32_t screen_init(rt_thread_area* area)
{
    if (!area)
        area = rt_thread_area_current();
    screen_state* state = screen_state_of(area);
    // Taken before the test, so that two threads can't both find the screen closed and open it
    // twice.
    plat_lock_enter(state->lock);
    if (!state->opened) {
        // Kept in a local until its set-up has worked; the state still has its former handler if
        // opening fails before that.
        screen_handler handler = screen_console_handler.ops ? screen_console_handler : stdio_handler;
        // A program that claims its own handler but offers none gets an error, not the console
        // handler in its place.
        if (screen_needs.own_handler_claimed && screen_needs.own_handler_claimed(area)) {
            const screen_handler* own = screen_needs.own_handler_offer ? screen_needs.own_handler_offer(area) : nullptr;
            if (!own || !own->ops) {
                plat_lock_leave(state->lock);
                kQt_execerr(rts_error_screen_not_opened);
            }
            handler = *own;
        }
        if (handler.ext && handler.ext->begin && handler.ext->begin(area) != 0) {
            plat_lock_leave(state->lock);
            kQt_execerr(rts_error_screen_not_opened);
        }
        state->handler = handler;
        // The sizes used when the handler has no console_size operation.
        uint32_t columns = 80, lines = 25;
        if (handler.ext && handler.ext->console_size)
            handler.ext->console_size(area, &columns, &lines);
        state->max_columns = columns;
        state->max_lines = lines;
        state->view.columns = columns;
        state->view.lines = lines;
        screen_image* image = screen_image_create(area, state, columns, lines);
        state->main = state->working = image;
        state->open_marker = 1;
        state->console_keys = static_cast<screen_key_buffer*>(calloc(1, sizeof(screen_key_buffer)));
        if (!state->console_keys) {
            plat_lock_leave(state->lock);
            kQt_execerr(rts_error_memory_short);
        }
        // Set only once the image and the key buffer exist, so an opened state has both.
        state->opened = 1;
        screen_view_select(area, image);
        attr_map_refresh(area, image->map);
        if (handler.ext && handler.ext->image_paint)
            handler.ext->image_paint(area, image, 3);
    }
    plat_lock_leave(state->lock);
    return 0;
}

void screen_close(rt_thread_area* area)
{
    screen_state* state = screen_state_of(area);
    plat_lock_enter(state->lock);
    if (state->opened) {
        // The handler shuts down first, while its image and tables are still in place.
        if (state->handler.ext && state->handler.ext->end)
            state->handler.ext->end(area);
        // The working pointer is cleared before its image is freed; the second image gets the same
        // treatment below.
        if (state->working == state->main)
            state->working = nullptr;
        screen_image_free(state->main);
        state->main = nullptr;
        free(state->console_keys);
        state->console_keys = nullptr;
        colour_names_free(state);
        // Leaves a callable operation table behind. With the opened flag at 0, the next
        // screen_init opens the screen anew.
        state->handler = stdio_handler;
        state->opened = 0;
    }
    // Done even if the screen was never opened, as these parts don't depend on the opened flag.
    if (state->working == state->second)
        state->working = nullptr;
    screen_image_free(state->second);
    state->second = nullptr;
    screen_console_context_free(state);
    state->open_marker = 0;
    // The view still points at the freed planes. Zeroed, it has no lines, so position checks and
    // scrolls refuse to touch it.
    memset(&state->view, 0, sizeof state->view);
    plat_lock_leave(state->lock);
}

// ---- the working view ----------------------------------------------------

uint32_t screen_view_select(rt_thread_area* area, screen_image* image)
{
    // Only the planes and sizes are copied; the write mode and default word stay, and
    // screen_view_sync sets those. The image must not be null.
    screen_state* state = screen_state_of(area);
    screen_view& view = state->view;
    view.chars = image->chars;
    view.attrs = image->attrs;
    view.columns = image->columns;
    view.lines = image->lines;
    view.cells = image->columns * image->lines;
    return view.cells;
}

void screen_view_sync(rt_thread_area* area, int flag)
{
    // Opens the screen on first use, so callers needn't open it themselves.
    screen_init(area);
    screen_state* state = screen_state_of(area);
    screen_image* image = state->working;
    if (!image)
        return;
    screen_view_select(area, image);
    uint32_t mode = 0, word = 0;
    // The program's settings are asked for only when the flag is set. Without them the mode is 0
    // and the default attribute byte is translated through the image's map.
    if (flag && screen_needs.settings && screen_needs.settings(area, &mode, &word)) {
        state->view.write_mode = mode;
        state->view.default_attr = word;
    } else {
        state->view.write_mode = 0;
        state->view.default_attr = image->map ? image->map->words[state->default_attr_byte] : 0;
    }
}

// ---- painting, cursor, scrolling -----------------------------------------

void screen_paint(rt_thread_area* area, uint32_t first, uint32_t count, uint32_t mark)
{
    screen_state* state = screen_state_of(area);
    screen_image* image = state->working;
    // Checked before the event, so the debugger hears of output only when something is really
    // painted.
    if (!image || image->painting_off)
        return;
    screen_io_event(0);
    // A hidden cursor is passed to the handler as row and column 255.
    uint32_t row = image->cursor_shown ? image->cursor_row : 255;
    uint32_t col = image->cursor_shown ? image->cursor_col : 255;
    state->handler.ops->paint(area, first, count, state->view.chars, state->view.attrs, col, row, mark);
}

uint32_t screen_cursor_row(rt_thread_area* area)
{
    screen_image* image = screen_state_of(area)->working;
    return image ? image->cursor_row : 0;
}

uint32_t screen_cursor_col(rt_thread_area* area)
{
    screen_image* image = screen_state_of(area)->working;
    return image ? image->cursor_col : 0;
}

void screen_cursor_set(rt_thread_area* area, uint32_t row, uint32_t column)
{
    screen_state* state = screen_state_of(area);
    screen_image* image = state->working;
    if (!image)
        return;
    // Hiding leaves the stored row and column as they were.
    if (row == 255 && column == 255) {
        image->cursor_shown = 0;
    } else {
        image->cursor_shown = 1;
        // Out-of-range values are pulled to the edge: row 30 on a 25-line image becomes 24.
        image->cursor_row = uint8_t(row < image->lines ? row : image->lines - 1);
        image->cursor_col = uint8_t(column < image->columns ? column : image->columns - 1);
    }
    // A run of 0 cells carries just the new cursor position to the handler.
    screen_paint(area, 0, 0, paint_mark());
}

void screen_cursor_refresh(rt_thread_area* area)
{
    screen_state* state = screen_state_of(area);
    if (!state->opened)
        return;
    // The shape the handler answers is given back to it in the row argument of an empty paint,
    // under mark 3.
    int32_t shape = state->handler.ops->cursor_shape(area, 3);
    state->handler.ops->paint(area, 0, 0, nullptr, nullptr, 0, uint32_t(shape), 3);
}

void screen_scroll_up(rt_thread_area* area, int32_t first, int32_t last, int32_t count)
{
    scroll_band(area, first, last, count, true);
}

void screen_scroll_down(rt_thread_area* area, int32_t first, int32_t last, int32_t count)
{
    scroll_band(area, first, last, count, false);
}

void screen_scroll_up_paint(rt_thread_area* area, int32_t first, int32_t last, int32_t count)
{
    // Unlike the two plain scrolls, this one refreshes the view itself, then ends with an empty
    // paint for the cursor.
    screen_view_sync(area, 1);
    scroll_band(area, first, last, count, true);
    screen_paint(area, 0, 0, paint_mark());
}

uint32_t screen_word_rotate(rt_thread_area* area, uint32_t value)
{
    screen_init(area);
    // Rotates left by one byte: 0x11223344 becomes 0x22334411.
    return value << 8 | value >> 24;
}

uint32_t screen_palette_size(rt_thread_area* area)
{
    screen_state* state = screen_state_of(area);
    const screen_ext_table* ext = state->handler.ext;
    state->palette_size = ext && ext->palette_size ? ext->palette_size(area) : 0;
    // Preset before the handler is asked, so the counts stay at 256 when it has no such operation.
    state->attr_counts[0] = state->attr_counts[1] = state->attr_counts[2] = 256;
    if (ext && ext->attribute_counts)
        ext->attribute_counts(area, state->attr_counts);
    return state->palette_size;
}

void screen_io_event(uint32_t input)
{
    uint32_t wanted = input ? 0x80000002u : 0x80000004u;
    // Both bits must be set: the top bit, and the one for the direction.
    if ((screen_event_flags & wanted) != wanted)
        return;
    rt_debugger_tell(rt_thread_area_current(), input ? screen_event_input : screen_event_output, 0);
}

// ---- the handler's keyboard and teletype operations ----------------------

int32_t screen_read_line(rt_thread_area* area, uint8_t* buffer, uint32_t length)
{
    screen_io_event(1);
    return screen_state_of(area)->handler.ops->read_line(area, buffer, length);
}

int32_t screen_tty_write(rt_thread_area* area, const uint8_t* buffer, uint32_t length)
{
    screen_io_event(0);
    return screen_state_of(area)->handler.ops->tty_write(area, buffer, length);
}

// These four raise no input or output event; a caller that wants one reported must call
// screen_io_event itself.
int32_t screen_read_key(rt_thread_area* area) { return screen_state_of(area)->handler.ops->read_key(area); }
int32_t screen_put_char(rt_thread_area* area, uint32_t c) { return screen_state_of(area)->handler.ops->put_char(area, c); }
int32_t screen_key_waiting(rt_thread_area* area) { return screen_state_of(area)->handler.ops->key_waiting(area); }
int32_t screen_bell(rt_thread_area* area) { return screen_state_of(area)->handler.ops->bell(area); }

int32_t kQ_enable_ime(uint32_t a, uint32_t b)
{
    rt_thread_area* area = rt_thread_area_current();
    screen_lock_hold hold(area);
    // A terminal has no input method of the run-time's to switch.
    return screen_needs.ime_switch ? screen_needs.ime_switch(area, a, b) : 0;
}

// Runs as the library loads. The default state is filled before the hooks are set, because
// screen_thread_start copies its lock pointer into the new area.
__attribute__((constructor(os_hook_priority))) static void fill_screen_words()
{
    screen_default_init();
    rt_area_hooks.screen_thread_start = screen_thread_start;
    rt_area_hooks.screen_thread_tidy = screen_thread_end;
}
