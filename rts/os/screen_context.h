// The screen context the character-mode console works on: one thread's
// screen buffer (characters and attributes, rows x columns, row-major),
// its window record, its one-key pushback and its terminal function table.
// The screen layer above owns the screen state and fills these routine
// words; this layer only calls them. A word the screen layer has not
// filled is null, and its caller takes the path its comment names.
#pragma once
#include <stdint.h>
#include "tarnrun/terminal_module.h"

// The cursor and the scrolling region, in cells from 0.
struct os_screen_window {
    int32_t cursor_row;
    int32_t cursor_column;
    int32_t scroll_top;      // the region's first and last lines, inclusive
    int32_t scroll_bottom;
    void* handle;            // the window's handle
};

// A key read but not yet delivered.
struct os_screen_pushback {
    uint16_t key;            // the character in the high byte, the scan code in the low byte
    uint16_t count;          // 0: empty; other values are the console's own
};

// Modes of paint.
enum : uint32_t {
    os_paint_cells = 0,      // repaint `length` cells from `position`
    os_paint_cursor = 1,     // with length 0: move the visible cursor to the window's cursor
};

struct os_screen_context_ops {
    // The screen context of a thread's run-time area; never null once filled.
    void* (*context_of)(void* area);
    uint8_t* (*characters)(void* context);   // rows x columns bytes
    uint8_t* (*attributes)(void* context);   // parallel to the characters
    uint8_t (*current_attribute)(void* context);
    bool (*attribute_less)(void* context);   // no attribute is stored with a character
    uint32_t (*rows)(void* context);
    uint32_t (*columns)(void* context);
    os_screen_window* (*window)(void* context);
    os_screen_pushback* (*pushback)(void* context);
    tarnrun_term_table* (*table)(void* context);
    // The screen is being written in character mode; settles pending scrolling.
    void (*output_state_set)(void* context, bool character_mode);
    // Scrolls lines top..window's scroll_bottom up by `count`, blanking the lines freed.
    void (*scroll)(void* area, void* context, int32_t top, int32_t count);
    void (*paint)(void* area, void* context, uint32_t position, uint32_t length, uint32_t mode);
    void (*flush)(void* area, void* context);
    // The thread's screen lock (held around the module's loading).
    void (*lock_enter)(void* area);
    void (*lock_leave)(void* area);
};
extern os_screen_context_ops os_screen_context;

// Routine words of the screen layer, null until it fills them.
struct os_screen_layer_hooks {
    // The session set-up (exported as 754): sets up the calling thread's
    // terminal session on first use. Null: os_terminal_load alone.
    int (*terminal_session_ensure)();
    // The operation at `slot` of the handler table of the area's current
    // screen state, entered with (area, the caller's arguments...). Null:
    // the CBL_SCR_* entries raise 200 from "shckdtty".
    void* (*screen_handler_slot)(void* area, uint32_t slot);
};
extern os_screen_layer_hooks os_screen_layer;
