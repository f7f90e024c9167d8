// The character-mode console. Every cell it touches is within the
// context's rows x columns: the cursor is brought inside before a store,
// and a run never passes the right edge.
#include "os/tty_console.h"
#include "os/screen_context.h"
#include "os/terminal_module.h"
#include "platform/dbcs_lead.h"

uint32_t os_tty_control_option;
uint32_t os_tty_input_interrupted;

namespace {

// The pushback's count: the key waits whole, or only its scan code does
// (the 0 before it was delivered).
enum : uint16_t { pushback_key = 1, pushback_scan = 2 };

const os_screen_context_ops& ops() { return os_screen_context; }

struct cursor_view {
    void* area;
    void* context;
    os_screen_window* window;
    int32_t rows, columns;
};

cursor_view view(void* area, void* context)
{
    return {area, context, ops().window(context), int32_t(ops().rows(context)), int32_t(ops().columns(context))};
}

void clamp(cursor_view& v)
{
    os_screen_window* w = v.window;
    if (w->cursor_row < 0)
        w->cursor_row = 0;
    if (w->cursor_row >= v.rows)
        w->cursor_row = v.rows > 0 ? v.rows - 1 : 0;
    if (w->cursor_column < 0)
        w->cursor_column = 0;
    if (w->cursor_column >= v.columns)
        w->cursor_column = v.columns > 0 ? v.columns - 1 : 0;
}

// The next line; past the region's bottom the region scrolls instead.
void next_line(cursor_view& v)
{
    os_screen_window* w = v.window;
    if (w->cursor_row == w->scroll_bottom)
        ops().scroll(v.area, v.context, w->scroll_top, 1);
    else if (w->cursor_row + 1 < v.rows)
        w->cursor_row++;
}

void advance(cursor_view& v, int32_t cells)
{
    v.window->cursor_column += cells;
    if (v.window->cursor_column >= v.columns) {
        v.window->cursor_column = 0;
        next_line(v);
    }
}

bool no_cells(const cursor_view& v) { return v.rows <= 0 || v.columns <= 0; }

void store(cursor_view& v, const uint8_t* text, uint32_t length)
{
    if (no_cells(v))
        return;
    uint32_t position = uint32_t(v.window->cursor_row * v.columns + v.window->cursor_column);
    uint8_t* characters = ops().characters(v.context);
    uint8_t* attributes = ops().attributes(v.context);
    bool plain = ops().attribute_less(v.context);
    uint8_t attribute = ops().current_attribute(v.context);
    for (uint32_t i = 0; i < length; ++i) {
        characters[position + i] = text[i];
        if (!plain)
            attributes[position + i] = attribute;
    }
    ops().paint(v.area, v.context, position, length, os_paint_cells);
    advance(v, int32_t(length));
}

void clear_screen(cursor_view& v)
{
    if (no_cells(v))
        return;
    uint32_t cells = uint32_t(v.rows * v.columns);
    uint8_t* characters = ops().characters(v.context);
    uint8_t* attributes = ops().attributes(v.context);
    for (uint32_t i = 0; i < cells; ++i) {
        characters[i] = ' ';
        attributes[i] = 0;
    }
    ops().paint(v.area, v.context, 0, cells, os_paint_cells);
    v.window->cursor_row = 0;
    v.window->cursor_column = 0;
}

// Whether the character acts as a control rather than being written.
bool acts(uint8_t c)
{
    if (os_tty_control_option)
        return c >= 7 && c <= 13 && c != 11;
    return c == 0 || (c >= 7 && c <= 13 && c != 11);
}

void control(cursor_view& v, uint8_t c)
{
    switch (c) {
    case 0:
    case 7:
        return;
    case 8:
        if (v.window->cursor_column > 0)
            v.window->cursor_column--;
        return;
    case 9:
        advance(v, (v.window->cursor_column / 8 + 1) * 8 - v.window->cursor_column);
        return;
    case 10:
        next_line(v);
        return;
    case 12:
        clear_screen(v);
        return;
    case 13:
        v.window->cursor_column = 0;
        return;
    default:
        store(v, &c, 1);
    }
}

// A double-byte pair: never split at the right edge, where a blank takes
// the last cell and the pair goes on at the next line.
void write_pair(cursor_view& v, const uint8_t* pair)
{
    if (v.columns < 2) {
        store(v, pair, 1);
        return;
    }
    if (v.window->cursor_column == v.columns - 1) {
        const uint8_t blank = ' ';
        store(v, &blank, 1);
    }
    store(v, pair, 2);
}

void move_cursor(void* area, void* context) { ops().paint(area, context, 0, 0, os_paint_cursor); }

int key_read(void* area, int wait)
{
    tarnrun_term_table* table = ops().table(ops().context_of(area));
    auto read = reinterpret_cast<tarnrun_term_key_read>(table->slot[tarnrun_term_slot_key_read]);
    return read ? read(area, wait) : -1;
}

// Reads a key into an empty pushback; false when none is read.
bool fill(void* area, os_screen_pushback* pushback, int wait)
{
    if (pushback->count)
        return true;
    int key = key_read(area, wait);
    if (key == -1)
        return false;
    pushback->key = uint16_t(key);
    pushback->count = pushback_key;
    return true;
}

bool extended(uint16_t key)
{
    uint8_t character = uint8_t(key >> 8), scan = uint8_t(key);
    return character == 0 || (character == 0xE0 && scan != 0);
}

// Screen cells back, blank, back.
void erase_cells(cursor_view& v, uint32_t cells)
{
    for (uint32_t i = 0; i < cells; ++i) {
        control(v, 8);
        const uint8_t blank = ' ';
        store(v, &blank, 1);
        control(v, 8);
    }
}

// The start of the last character stored in buffer[0, n).
uint32_t last_character(const uint8_t* buffer, uint32_t n)
{
    uint32_t i = 0, last = 0;
    while (i < n) {
        last = i;
        i += plat_dbcs_is_lead_byte(buffer[i]) && i + 1 < n ? 2 : 1;
    }
    return last;
}

}   // namespace

void os_tty_put_control(void* area, void* context, uint8_t character)
{
    cursor_view v = view(area, context);
    clamp(v);
    control(v, character);
}

void os_tty_write_run(void* area, void* context, const uint8_t* text, uint32_t length)
{
    cursor_view v = view(area, context);
    if (no_cells(v))
        return;
    clamp(v);
    while (length) {
        uint32_t room = uint32_t(v.columns - v.window->cursor_column);
        uint32_t part = length < room ? length : room;
        store(v, text, part);
        text += part;
        length -= part;
    }
}

int os_tty_write(void* area, const uint8_t* text, uint32_t length)
{
    void* context = ops().context_of(area);
    ops().output_state_set(context, true);
    cursor_view v = view(area, context);
    if (no_cells(v))
        return int(length);
    clamp(v);
    uint32_t run = 0, i = 0;
    auto flush_run = [&] {
        if (run)
            os_tty_write_run(area, context, text + i - run, run);
        run = 0;
    };
    while (i < length) {
        uint8_t c = text[i];
        if (acts(c)) {
            flush_run();
            control(v, c);
            if (c == 10)
                v.window->cursor_column = 0;
            ++i;
            continue;
        }
        if (plat_dbcs_is_lead_byte(c) && i + 1 < length) {
            flush_run();
            write_pair(v, text + i);
            i += 2;
            continue;
        }
        ++run;
        ++i;
        if (v.window->cursor_column + int32_t(run) >= v.columns)
            flush_run();
    }
    flush_run();
    move_cursor(area, context);
    return int(length);
}

int os_tty_putc(void* area, uint8_t character)
{
    void* context = ops().context_of(area);
    os_tty_put_control(area, context, character);
    move_cursor(area, context);
    return 0;
}

int os_tty_getkey(void* area, int wait)
{
    os_screen_pushback* pushback = ops().pushback(ops().context_of(area));
    if (!fill(area, pushback, wait))
        return -1;
    uint16_t key = pushback->key;
    if (pushback->count == pushback_scan) {
        pushback->count = 0;
        return key & 0xFF;
    }
    if (extended(key)) {
        pushback->count = pushback_scan;
        return 0;
    }
    pushback->count = 0;
    return key >> 8;
}

int os_tty_key_ready(void* area)
{
    return fill(area, ops().pushback(ops().context_of(area)), 0) ? 2 : 0;
}

int os_tty_key_wait(void* area, int wait)
{
    os_screen_pushback* pushback = ops().pushback(ops().context_of(area));
    if (wait)
        fill(area, pushback, 1);
    return pushback->count ? 2 : 0;
}

int os_tty_getkey_flush(void* area) { return os_tty_getkey_flush_wait(area, 1); }

int os_tty_getkey_flush_wait(void* area, int wait)
{
    ops().flush(area, ops().context_of(area));
    return os_tty_getkey(area, wait);
}

int os_tty_read_line(void* area, uint8_t* buffer, uint32_t length)
{
    if (os_tty_input_interrupted) {
        os_tty_input_interrupted = 0;
        return -1;
    }
    void* context = ops().context_of(area);
    cursor_view v = view(area, context);
    clamp(v);
    uint32_t stored = 0, echoed = 0;   // bytes in the buffer, cells on the screen
    for (;;) {
        move_cursor(area, context);
        int key = os_tty_getkey(area, 1);
        if (key < 0)
            return -2;
        uint8_t c = uint8_t(key);
        if (c == 0) {
            os_tty_getkey(area, 1);   // the scan code of an extended key
            continue;
        }
        if (c == 13 || c == 10) {
            control(v, 13);
            control(v, 10);
            move_cursor(area, context);
            return int(stored);
        }
        if (c == 8) {
            if (stored) {
                uint32_t start = last_character(buffer, stored);
                uint32_t cells = stored - start;
                for (uint32_t i = start; i < stored; ++i)
                    buffer[i] = ' ';
                stored = start;
                erase_cells(v, cells);
                echoed = echoed > cells ? echoed - cells : 0;
            }
            continue;
        }
        if (c == 255) {
            erase_cells(v, echoed);
            for (uint32_t i = 0; i < stored; ++i)
                buffer[i] = ' ';
            stored = echoed = 0;
            continue;
        }
        if (plat_dbcs_is_lead_byte(c)) {
            int trail = os_tty_getkey(area, 1);
            if (trail < 0)
                return -2;
            const uint8_t pair[2] = {c, uint8_t(trail)};
            write_pair(v, pair);
            echoed += 2;
            if (length - stored >= 2) {   // a pair is stored whole or not at all
                buffer[stored] = pair[0];
                buffer[stored + 1] = pair[1];
                stored += 2;
            }
            continue;
        }
        control(v, c);
        echoed++;
        if (stored < length)
            buffer[stored++] = c;
    }
}

uint32_t os_tty_screen_cols(void* area)
{
    os_terminal_session(area);
    return ops().columns(ops().context_of(area));
}

uint32_t os_tty_screen_rows(void* area)
{
    os_terminal_session(area);
    return ops().rows(ops().context_of(area));
}
