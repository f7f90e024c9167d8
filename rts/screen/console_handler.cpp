/*
 * Drives a terminal through escape sequences and raw mode, and presents the screen state to the
 * lower os layer as a table of callbacks. A load-time constructor hooks the callbacks up and
 * installs the handler if the terminal is a console. Opening calls begin, which saves the mode and
 * goes raw; paints then turn cells and attribute words into text, and end puts the mode back.
 * Between those, release and take_back hand the terminal to others and reclaim it. The raw flag,
 * size and cursor shape are shared by the whole process, while window and attribute bytes belong
 * to one screen state.
 */
#include "screen/console_handler.h"
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include "kernel/run_time_errors.h"
#include "cbl/pc_routines.h"
#include "os/device_files.h"
#include "os/library_attach.h"
#include "os/os_startup.h"
#include "os/process_creation.h"
#include "os/system_call.h"
#include "os/screen_context.h"
#include "os/terminal_module.h"
#include "os/tty_console.h"
#include "platform/terminal_mode.h"
#include "screen/attr_maps.h"
#include "tarnrun/tarnrun.h"

namespace {

// The console's context of one screen state: the window record, the
// pushback, the terminal function table and the attribute bytes beside
// the image's characters (turned into the image's words as they paint).
struct console_context {
    // Lets the callbacks, which receive only the context, reach the view and the working image.
    screen_state* state;
    os_screen_window window;
    os_screen_pushback pushback;
    tarnrun_term_table table;
    uint8_t* attr_bytes;
    // The number of bytes allocated, which can exceed the view's cells because the plane is never
    // shrunk.
    uint32_t attr_cells;
};

// The console's session: raw mode taken, the module's size, the cursor shape.
bool session_raw;
// Zero until begin learns a size; console_size then asks the platform instead.
tarnrun_term_size session_size;
// Zero keeps the cursor hidden whatever position a paint asks for.
int32_t cursor_shape = 1;

screen_state* state_of(void* area) { return screen_state_of(static_cast<rt_thread_area*>(area)); }

// Creates the context on first use and brings it in line with the view on later calls. The scroll
// and paint callbacks come through here so that the attribute bytes cover each cell they index.
console_context* context_of_state(screen_state* state)
{
    auto* context = static_cast<console_context*>(state->console);
    if (!context) {
        context = static_cast<console_context*>(calloc(1, sizeof(console_context)));
        if (!context)
            kQt_execerr(rts_error_memory_short);
        context->state = state;
        context->window.scroll_bottom = -1;   // the last line, once the size is known
        state->console = context;
    }
    uint32_t cells = state->view.cells;
    // Grows only. Old bytes are carried over and new ones start at 0; a view without cells still
    // gets one byte, so the pointer is never null.
    if (context->attr_cells < cells || !context->attr_bytes) {
        auto* bytes = static_cast<uint8_t*>(calloc(cells ? cells : 1, 1));
        if (!bytes)
            kQt_execerr(rts_error_memory_short);
        if (context->attr_bytes)
            memcpy(bytes, context->attr_bytes, context->attr_cells);
        free(context->attr_bytes);
        context->attr_bytes = bytes;
        context->attr_cells = cells ? cells : 1;
    }
    os_screen_window& w = context->window;
    int32_t lines = int32_t(state->view.lines);
    // With 25 lines, the starting -1 becomes 24. A bottom left beyond a smaller screen is pulled
    // in the same way, and the top is checked after it because it depends on the bottom.
    if (lines > 0 && (w.scroll_bottom < 0 || w.scroll_bottom >= lines))
        w.scroll_bottom = lines - 1;
    if (w.scroll_top > w.scroll_bottom || w.scroll_top < 0)
        w.scroll_top = 0;
    return context;
}

console_context* ctx(void* context) { return static_cast<console_context*>(context); }

// ---- the screen context over the screen state ------------------------------

void* context_of(void* area) { return context_of_state(state_of(area)); }
uint8_t* characters(void* c) { return ctx(c)->state->view.chars; }
// Goes through context_of_state, so the plane can move; an address from an earlier call may be out
// of date after the view grows.
uint8_t* attributes(void* c) { return context_of_state(ctx(c)->state)->attr_bytes; }
uint8_t current_attribute(void* c) { return ctx(c)->state->default_attr_byte; }
bool attribute_less(void*) { return false; }
uint32_t rows(void* c) { return ctx(c)->state->view.lines; }
uint32_t columns(void* c) { return ctx(c)->state->view.columns; }
os_screen_window* window(void* c) { return &ctx(c)->window; }
os_screen_pushback* pushback(void* c) { return &ctx(c)->pushback; }
tarnrun_term_table* table(void* c) { return &ctx(c)->table; }
void output_state_set(void*, bool) {}

// Scrolls the band from top to the window's bottom line, both included. The attribute bytes and
// the screen's own planes must move together, or later paints would colour the wrong cells.
void context_scroll(void* area, void* c, int32_t top, int32_t count)
{
    console_context* context = context_of_state(ctx(c)->state);   // the bytes as large as the view
    screen_view& view = context->state->view;
    int32_t bottom = context->window.scroll_bottom;
    if (top < 0 || count <= 0 || top > bottom || uint32_t(bottom) >= view.lines)
        return;
    int32_t band = bottom - top + 1;
    if (count > band)
        count = band;
    uint32_t from = uint32_t(top) * view.columns, shift = uint32_t(count) * view.columns;
    uint32_t moved = uint32_t(band - count) * view.columns;
    // Source and target overlap when the count is less than half the band, so this must be
    // memmove.
    memmove(context->attr_bytes + from, context->attr_bytes + from + shift, moved);
    memset(context->attr_bytes + from + moved, 0, shift);
    screen_scroll_up(static_cast<rt_thread_area*>(area), top, bottom, count);
}

// Callers have changed characters and attribute bytes directly; this turns the bytes into words
// through the working map before painting. Cursor mode paints no cells and only passes on the
// window's cursor.
void context_paint(void* area, void* c, uint32_t position, uint32_t length, uint32_t mode)
{
    auto* a = static_cast<rt_thread_area*>(area);
    console_context* context = context_of_state(ctx(c)->state);   // the bytes as large as the view
    screen_state* state = context->state;
    if (mode == os_paint_cursor) {
        screen_cursor_set(a, uint32_t(context->window.cursor_row), uint32_t(context->window.cursor_column));
        return;
    }
    screen_view& view = state->view;
    if (position >= view.cells)
        return;
    // Subtracting from the cell count, rather than adding position and length, keeps a huge length
    // from wrapping round.
    if (length > view.cells - position)
        length = view.cells - position;
    const attr_map* map = state->working ? state->working->map : nullptr;
    for (uint32_t i = position; i < position + length; ++i)
        view.attrs[i] = map ? map->words[context->attr_bytes[i]] : 0;
    screen_paint(a, position, length, 0);
}

void flush(void*, void*) {}
// The lower layer takes the same lock that the screen state points to.
void lock_enter(void* area) { plat_lock_enter(state_of(area)->lock); }
void lock_leave(void* area) { plat_lock_leave(state_of(area)->lock); }

// ---- painting ---------------------------------------------------------------

void put(const std::string& text) { plat_term_write(text.data(), text.size()); }

// Rows and columns count from 0 here and from 1 on the terminal, so 0, 0 becomes 1;1.
void append_move(std::string& out, uint32_t row, uint32_t column)
{
    char move[32];
    snprintf(move, sizeof move, "\x1b[%u;%uH", row + 1, column + 1);
    out += move;
}

// Starts with a reset, so the sequence states the whole look and nothing from an earlier cell
// carries over. Colours 0-7 use 30-37 and 40-47, bright ones 90-97 and 100-107: foreground 12 on
// background 1 gives 94 and 41.
void append_sgr(std::string& out, uint32_t word)
{
    char sgr[64];
    uint32_t fg = screen_console_nearest(attr_fg_code(word)), bg = screen_console_nearest(attr_bg_code(word));
    int n = snprintf(sgr, sizeof sgr, "\x1b[0");
    if (word & attr_flag_bright)
        n += snprintf(sgr + n, sizeof sgr - n, ";1");
    if (word & attr_flag_underline)
        n += snprintf(sgr + n, sizeof sgr - n, ";4");
    if (word & attr_flag_reverse)
        n += snprintf(sgr + n, sizeof sgr - n, ";7");
    if (word & attr_flag_blink)
        n += snprintf(sgr + n, sizeof sgr - n, ";5");
    snprintf(sgr + n, sizeof sgr - n, ";%u;%um", fg < 8 ? 30 + fg : 90 + fg - 8, bg < 8 ? 40 + bg : 100 + bg - 8);
    out += sgr;
}

// Takes the column before the row, the reverse of append_move.
void append_cursor(std::string& out, uint32_t column, uint32_t row)
{
    if (row == 255 || column == 255 || cursor_shape == 0) {
        out += "\x1b[?25l";
        return;
    }
    append_move(out, row, column);
    out += "\x1b[?25h";
}

// Paints cells first..first+count of planes of `cells` cells in rows of
// `cols`, then places the cursor (255: hidden).
void paint_cells(const uint8_t* chars, const uint32_t* attrs, uint32_t cells, uint32_t cols, uint32_t first,
                 uint32_t count, uint32_t column, uint32_t row)
{
    // Collects the whole run in one string, so cells and cursor go out in a single write.
    std::string out;
    if (first < cells && cols) {
        // Compares with the cells left, so first + count is formed only when it stays within the
        // plane.
        uint32_t end = count > cells - first ? cells : first + count;
        uint32_t last_word = 0;
        bool have_word = false;
        for (uint32_t i = first; i < end; ++i) {
            // Moves explicitly at the start of each row rather than relying on the terminal to
            // wrap; the terminal may be wider than the view.
            if (i == first || i % cols == 0)
                append_move(out, i / cols, i % cols);
            // The look is sent only when the normalised word differs from the last one sent, which
            // keeps plain text short.
            uint32_t word = attr_normalise(attrs[i]);
            if (!have_word || word != last_word) {
                append_sgr(out, word);
                last_word = word;
                have_word = true;
            }
            uint8_t c = chars[i];
            // Control bytes would be acted on by the terminal and shift everything after them, so
            // they are shown as blanks.
            out += char(c < 32 || c == 127 ? ' ' : c);
        }
        // Leaves the terminal in its default look, so output from elsewhere does not inherit the
        // last cell's colours.
        out += "\x1b[0m";
    }
    append_cursor(out, column, row);
    put(out);
}

int32_t paint(rt_thread_area* area, uint32_t first, uint32_t count, const uint8_t* chars, const uint32_t* attrs,
              uint32_t column, uint32_t row, uint32_t mark)
{
    if (!chars || !attrs) {
        // An empty run with mark 3 carries the cursor shape as its row.
        if (mark == 3) {
            cursor_shape = int32_t(row);
            put(cursor_shape ? "\x1b[?25h" : "\x1b[?25l");
        } else {
            std::string out;
            append_cursor(out, column, row);
            put(out);
        }
        return 0;
    }
    const screen_view& view = screen_state_of(area)->view;
    paint_cells(chars, attrs, view.cells, view.columns, first, count, column, row);
    return 0;
}

int32_t scroll(uint32_t first, uint32_t last, uint32_t count, char direction)
{
    char text[48];
    snprintf(text, sizeof text, "\x1b[%u;%ur\x1b[%u%c\x1b[r", first + 1, last + 1, count, direction);
    put(text);
    return 0;
}
int32_t scroll_up(rt_thread_area*, uint32_t first, uint32_t last, uint32_t count) { return scroll(first, last, count, 'S'); }
int32_t scroll_down(rt_thread_area*, uint32_t first, uint32_t last, uint32_t count) { return scroll(first, last, count, 'T'); }

// ---- the operations ------------------------------------------------------

int32_t nothing(rt_thread_area*, uintptr_t, uintptr_t, uintptr_t) { return 0; }
int32_t read_line(rt_thread_area* area, uint8_t* buffer, uint32_t length) { return os_tty_read_line(area, buffer, length); }
int32_t tty_write(rt_thread_area* area, const uint8_t* buffer, uint32_t length) { return os_tty_write(area, buffer, length); }
int32_t read_key(rt_thread_area* area) { return os_tty_getkey(area, 1); }
int32_t put_char(rt_thread_area* area, uint32_t character) { return os_tty_putc(area, uint8_t(character)); }
int32_t key_waiting(rt_thread_area* area) { return os_tty_key_ready(area); }
int32_t bell(rt_thread_area*) { return plat_term_write("\a", 1) == 1 ? 0 : -1; }
int32_t shape(rt_thread_area*, uint32_t) { return cursor_shape; }

screen_handler_table make_table()
{
    screen_handler_table t{};
    t.number = 2;
    t.op1 = t.op2 = nothing;
    t.read_line = read_line;
    t.tty_write = tty_write;
    t.read_key = t.read_key2 = read_key;
    t.put_char = put_char;
    t.key_waiting = key_waiting;
    t.bell = bell;
    t.op10 = t.op11 = nothing;
    t.cursor_shape = shape;
    t.paint = paint;
    t.scroll_up = scroll_up;
    t.scroll_down = scroll_down;
    t.op16 = t.op17 = t.op18 = t.op19 = t.op20 = t.op21 = t.op22 = nothing;
    // Adds the attribute and colour slots to those set above.
    attr_ops_fill(&t);
    return t;
}

// ---- the extended operations -----------------------------------------------

uint32_t palette_size(rt_thread_area*) { return 16; }

// SGR order: bit 0 red, bit 1 green, bit 2 blue; 8-15 bright.
void sgr_colour(uint32_t index, uint32_t rgb[3])
{
    // Index 1 is red at 128 and 9 is red at 255. Index 8 has no colour bit, so it is black like 0.
    uint32_t on = index < 8 ? 128 : 255;
    rgb[0] = index & 1 ? on : 0;
    rgb[1] = index & 2 ? on : 0;
    rgb[2] = index & 4 ? on : 0;
}

// Gives 16-bit components: 128 becomes 0x8000 and 255 becomes 0xFF00. The index wraps at 16.
void palette_colour(rt_thread_area*, uint32_t index, uint16_t out[3])
{
    uint32_t rgb[3];
    sgr_colour(index & 15, rgb);
    for (int i = 0; i < 3; ++i)
        out[i] = uint16_t(rgb[i] << 8);
}

void console_size(rt_thread_area*, uint32_t* columns, uint32_t* lines)
{
    uint32_t r = session_size.rows, c = session_size.columns;
    // Prefers the terminal module's size. If the platform gives none either, the caller's values
    // stay as they were.
    if ((r && c) || plat_term_size(&r, &c)) {
        *columns = c;
        *lines = r;
    }
}

void image_paint(rt_thread_area*, screen_image* image, uint32_t)
{
    // 255 is the value append_cursor treats as hidden.
    uint32_t row = image->cursor_shown ? image->cursor_row : 255;
    uint32_t col = image->cursor_shown ? image->cursor_col : 255;
    // The reset comes before the clear because terminals may fill cleared cells with the current
    // background.
    put("\x1b[0m\x1b[2J");
    uint32_t cells = image->columns * image->lines;
    paint_cells(image->chars, image->attrs, cells, image->columns, 0, cells, col, row);
}

int signal_restore(int, int)
{
    // Goes through the restore that takes no lock; the interrupted thread may be holding the
    // screen lock already.
    screen_console_restore();
    return 1;   // the other handlers and the default action go on
}

void key_wait()
{
    rt_thread_area* area = rt_thread_area_current();
    screen_lock_hold hold(area);
    screen_read_key(area);
}

int32_t begin(rt_thread_area* area)
{
    // The mode must be saved before plat_term_raw changes it, as that is what a restore goes back
    // to.
    if (!plat_term_save())
        return 1;
    tarnrun_term_size size = {};
    os_terminal_load(area, &size);
    // A partial size is dropped, which leaves console_size to ask the platform.
    if (size.rows && size.columns)
        session_size = size;
    if (!plat_term_raw())
        return 1;
    session_raw = true;
    static bool handlers_posted;
    // Kept across sessions, so opening the screen again does not add the handlers twice.
    if (!handlers_posted) {
        handlers_posted = true;
        cobaddsighandler(1, SIGINT, 254, signal_restore);
        cobaddsighandler(1, SIGTERM, 254, signal_restore);
    }
    return 0;
}

void end(rt_thread_area*)
{
    // Read before the size is cleared, as the closing text needs it.
    uint32_t lines = session_size.rows;
    session_size = {};
    if (session_raw) {
        std::string out = "\x1b[0m";
        if (lines)
            append_move(out, lines - 1, 0);
        // From the last line, the line feed scrolls the picture up and leaves following output a
        // fresh line.
        out += "\x1b[?25h\r\n";
        put(out);
        plat_term_restore();
        session_raw = false;
    }
}

screen_ext_table make_ext()
{
    screen_ext_table e{};
    e.palette_size = palette_size;
    e.palette_colour = palette_colour;
    e.console_size = console_size;
    e.image_paint = image_paint;
    e.end = end;
    e.begin = begin;
    return e;
}

// Being open is not enough: the state may be using another handler, and then the terminal mode is
// not ours to change.
bool console_open(rt_thread_area* area)
{
    screen_state* state = screen_state_of(area);
    return state->opened && state->handler.ops == &kQ_scr_console_handler;
}

int32_t console_read_line(void* area, char* buffer, uint32_t count)
{
    return screen_read_line(static_cast<rt_thread_area*>(area), reinterpret_cast<uint8_t*>(buffer), count);
}
int32_t console_tty_write(void* area, const char* text, uint32_t length)
{
    return screen_tty_write(static_cast<rt_thread_area*>(area), reinterpret_cast<const uint8_t*>(text), length);
}
// The terminal session: the screen opened, and the terminal module loaded
// for the thread's context (once; the console handler's opening loads it
// first when the screen is a terminal).
int session_ensure()
{
    rt_thread_area* area = rt_thread_area_current();
    screen_init(area);
    tarnrun_term_size size = {};
    os_terminal_load(area, &size);
    return 0;
}

}  // namespace

// Value-initialised before filling, so slots that are not set stay null.
const screen_handler_table kQ_scr_console_handler = make_table();
const screen_ext_table screen_console_ext = make_ext();

uint32_t screen_console_nearest(uint32_t code)
{
    // Spreads the 3-bit levels over 0-255: 4 gives 145 and 7 gives 255. Red 4 is then nearest to
    // 128, index 1, while red 7 matches index 9 exactly.
    uint32_t rgb[3] = {(code >> 6 & 7) * 255 / 7, (code >> 3 & 7) * 255 / 7, (code & 7) * 255 / 7};
    uint32_t best = 0, best_distance = ~0u;
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t entry[3];
        sgr_colour(i, entry);
        uint32_t d = 0;
        for (int k = 0; k < 3; ++k) {
            int32_t diff = int32_t(entry[k]) - int32_t(rgb[k]);
            d += uint32_t(diff * diff);
        }
        // The first of equal entries stays, so black is 0 and never 8.
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return best;
}

void screen_console_context_free(screen_state* state)
{
    if (auto* context = static_cast<console_context*>(state->console)) {
        free(context->attr_bytes);
        free(context);
        // Cleared so that the next context_of_state call builds a new context.
        state->console = nullptr;
    }
}

void screen_console_install() { screen_console_handler = {&kQ_scr_console_handler, &screen_console_ext}; }

// Suspends the session for other output: unlike end, it keeps session_size for the return through
// screen_console_take_back. A second call does nothing, because the raw flag is already off.
void screen_console_release()
{
    rt_thread_area* area = rt_thread_area_current();
    screen_lock_hold hold(area);
    if (!console_open(area) || !session_raw)
        return;
    std::string out = "\x1b[0m";
    append_move(out, screen_state_of(area)->view.lines ? screen_state_of(area)->view.lines - 1 : 0, 0);
    out += "\x1b[?25h\r\n";
    put(out);
    plat_term_restore();
    session_raw = false;
}

void screen_console_take_back()
{
    rt_thread_area* area = rt_thread_area_current();
    screen_lock_hold hold(area);
    // Raw mode is taken again even when it was never given up: a waited
    // child may have changed the terminal's mode.
    if (!console_open(area))
        return;
    // The flag follows the result, so a failed attempt is not later undone by a restore.
    session_raw = plat_term_raw();
    screen_state* state = screen_state_of(area);
    if (state->working)
        image_paint(area, state->working, 3);
}

void screen_console_restore()
{
    if (!session_raw)
        return;
    // The fixed text is 12 bytes: 4 for the reset, 6 for the cursor and 2 for the line end. The
    // raw flag is left set.
    plat_term_write("\x1b[0m\x1b[?25h\r\n", 12);
    plat_term_restore();
}

int32_t screen_user_switch(void* area, int flag)
{
    auto* a = area ? static_cast<rt_thread_area*>(area) : rt_thread_area_current();
    // Opened for any flag, even when nothing is switched. A null area means the current thread's.
    screen_init(a);
    screen_lock_hold hold(a);
    screen_state* state = screen_state_of(a);
    if (flag == 1 && state->main) {
        // The working image is set before the view is selected and painted, so colours come from
        // the main image's map.
        state->working = state->main;
        screen_view_select(a, state->main);
        screen_paint(a, 0, state->view.cells, 0);
    }
    return 0;
}

void screen_sessions_close()
{
    // Walks the areas under the list lock so the list holds still. If the lock is not granted,
    // only the area peeked at below is closed.
    if (rt_thread_area_lock()) {
        for (rt_thread_area* area = rt_thread_area_next(nullptr); area; area = rt_thread_area_next(area))
            screen_close(area);
        rt_thread_area_unlock();
    }
    screen_close(rt_thread_area_peek());
}

__attribute__((constructor(os_hook_priority))) static void fill_console_words()
{
    // Filled by position, so this order must match the members of the structure.
    os_screen_context = {context_of,    characters,  attributes,       current_attribute, attribute_less,
                         rows,          columns,     window,           pushback,          table,
                         output_state_set, context_scroll, context_paint, flush,           lock_enter,
                         lock_leave};
    os_screen_layer.terminal_session_ensure = session_ensure;
    os_console_read_line = console_read_line;
    os_console_tty_write = console_tty_write;
    os_console_needs = {screen_console_release, screen_console_take_back};
    os_spawn_needs.console_reinit = screen_console_take_back;
    pc_needs.screen_user_switch = [](void* context, int flag) { screen_user_switch(context, flag); };
    rt_error_pre_display_hook = screen_console_release;
    rt_error_needs.key_wait = key_wait;
    rt_error_needs.terminal_restore = screen_console_restore;
    // Stores only the addresses of the two tables, so their contents need not be ready when this
    // constructor runs.
    if (plat_term_is_console())
        screen_console_install();
}
