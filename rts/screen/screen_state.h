// The screen state of a run-time area: its screen handler, its images and
// their planes, the working view that routines act on, and the colour names.
// Every routine here runs under the state's screen lock; screen_init takes
// it itself (the lock is recursive).
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "kernel/thread_data.h"
#include "platform/lock.h"
#include "tarnrun/export.h"

struct attr_map;
struct screen_image;
struct screen_state;
struct colour_name;

// The handler's operations, by slot: a leading number (2 the console
// handler, 1 the standard-stream handler) and 39 operations, each called
// with the run-time area first. Slot n lies at byte 4 × n, so a caller that
// knows only the slot number reaches it through screen_handler_slot.
typedef int32_t (*screen_op_any)(rt_thread_area* area, uintptr_t a, uintptr_t b, uintptr_t c);
struct screen_handler_table {
    uint32_t number;
    screen_op_any op1, op2;
    int32_t (*read_line)(rt_thread_area* area, uint8_t* buffer, uint32_t length);         // 3
    int32_t (*tty_write)(rt_thread_area* area, const uint8_t* buffer, uint32_t length);   // 4
    int32_t (*read_key)(rt_thread_area* area);                                             // 5
    int32_t (*read_key2)(rt_thread_area* area);                                            // 6
    int32_t (*put_char)(rt_thread_area* area, uint32_t character);                         // 7
    int32_t (*key_waiting)(rt_thread_area* area);                                          // 8
    int32_t (*bell)(rt_thread_area* area);                                                 // 9
    screen_op_any op10, op11;
    int32_t (*cursor_shape)(rt_thread_area* area, uint32_t ask);                           // 12
    int32_t (*paint)(rt_thread_area* area, uint32_t first, uint32_t count, const uint8_t* chars,
                     const uint32_t* attrs, uint32_t column, uint32_t row, uint32_t mark); // 13
    int32_t (*scroll_up)(rt_thread_area* area, uint32_t first, uint32_t last, uint32_t count);    // 14
    int32_t (*scroll_down)(rt_thread_area* area, uint32_t first, uint32_t last, uint32_t count);  // 15
    screen_op_any op16, op17, op18, op19, op20, op21, op22;
    // 23-39: the attribute and colour operations.
    int32_t (*attr_info)(rt_thread_area* area, uint8_t* info);                                          // 23
    int32_t (*colour_allocate)(rt_thread_area* area, const uint8_t* count, uint8_t* entries, uint8_t* indexes);  // 24
    int32_t (*colour_query)(rt_thread_area* area, const uint8_t* count, const uint8_t* indexes, uint8_t* entries); // 25
    int32_t (*vc_create)(rt_thread_area* area);                                                          // 26
    int32_t (*vc_allocate)(rt_thread_area* area, void* a, void* b, void* c);                             // 27
    int32_t (*vc_destroy)(rt_thread_area* area);                                                         // 28
    int32_t (*attr_set_list)(rt_thread_area* area, const uint8_t* count, const uint8_t* bytes, const uint8_t* entries);  // 29
    int32_t (*attr_get_list)(rt_thread_area* area, const uint8_t* count, const uint8_t* bytes, uint8_t* entries);        // 30
    int32_t (*name_to_rgb)(rt_thread_area* area, const uint8_t* colour, uint8_t* rgb);                  // 31
    int32_t (*palette_size)(rt_thread_area* area);                                                       // 32
    int32_t (*set_pc)(rt_thread_area* area);                                                             // 33
    int32_t (*map_save)(rt_thread_area* area, void** handle);                                            // 34
    int32_t (*map_restore)(rt_thread_area* area, void** handle);                                         // 35
    int32_t (*attr_allocate)(rt_thread_area* area, const uint8_t* foreground, const uint8_t* background, uint32_t flags);  // 36
    int32_t (*attr_free)(rt_thread_area* area, uint32_t byte);                                           // 37
    int32_t (*attr_free_list)(rt_thread_area* area, const uint8_t* bytes, uint32_t count);               // 38
    int32_t (*attr_details)(rt_thread_area* area, uint32_t byte, uint8_t* foreground, uint8_t* background, uint8_t* flags);  // 39
};
static_assert(offsetof(screen_handler_table, paint) == 4 * 13);
static_assert(offsetof(screen_handler_table, attr_info) == 4 * 23);
static_assert(offsetof(screen_handler_table, name_to_rgb) == 4 * 31);
static_assert(sizeof(screen_handler_table) == 4 * 40);

inline void* screen_handler_slot(const screen_handler_table* table, unsigned slot)
{
    return slot >= 1 && slot <= 39 ? reinterpret_cast<void* const*>(table)[slot] : nullptr;
}

// The handler's extended operations: palette, console size, painting the
// whole image, double-byte adjustment. A null slot has the plain meaning
// given beside it.
struct screen_ext_table {
    uint32_t (*palette_size)(rt_thread_area* area);                                  // null: 0
    void (*palette_colour)(rt_thread_area* area, uint32_t index, uint16_t rgb[3]);   // 16-bit components
    void (*attribute_counts)(rt_thread_area* area, uint32_t counts[3]);              // null: 256 each
    void (*console_size)(rt_thread_area* area, uint32_t* columns, uint32_t* lines);  // null: 80 × 25
    void (*image_paint)(rt_thread_area* area, screen_image* image, uint32_t mode);
    // Mode 1 answers the adjusted length of the run, mode 2 the index where it may end.
    int32_t (*dbcs_adjust)(rt_thread_area* area, uint32_t mode, uint32_t start, uint32_t length);
    int32_t (*keisen_colour)(rt_thread_area* area, void* a, void* b);
    void (*end)(rt_thread_area* area);                                               // the screen closes
    // The screen opens: the handler's own set-up (the terminal session); a
    // nonzero answer means it cannot (error 197). Null: nothing to set up.
    int32_t (*begin)(rt_thread_area* area);
};

struct screen_handler {
    const screen_handler_table* ops;
    const screen_ext_table* ext;
};

// One image: a block of planes (an attribute word, a character and, in
// screen mode 2, a third byte a cell) under this record, which stays in
// place when the planes are regrown.
struct screen_image {
    uint32_t* attrs;
    uint8_t* chars;
    uint8_t* third;          // null unless screen mode 2
    void* planes;            // the block that holds them
    uint32_t capacity;       // cells the block holds
    uint8_t cursor_row, cursor_col;
    uint8_t painting_off;
    uint8_t cursor_shown;
    uint32_t columns, lines;
    uint32_t scroll_top, scroll_bottom;
    void* ext_handle;        // the extended operations' own
    attr_map* map;
};

// The working view: a copy of the working image's sizes and planes, with
// the write mode and default attribute word of the current program.
enum : uint32_t {
    screen_mode_keep = 1,   // writes keep attribute words; scrolled-in lines take word 0
};
struct screen_view {
    uint32_t write_mode;
    uint32_t default_attr;
    uint8_t* chars;
    uint32_t* attrs;
    uint32_t columns, lines, cells;
};

struct screen_key_buffer {
    uint16_t key;
    uint8_t state;           // 0 empty, 1 one byte waiting, 2 two bytes waiting
    uint8_t spare[29];
};
static_assert(sizeof(screen_key_buffer) == 32);

struct screen_state {
    plat_lock own_lock;      // the screen lock of a state that has its own
    plat_lock* lock;         // the screen lock: own_lock, or the process's default screen lock
    uint32_t template_kind;  // of new attribute maps
    uint32_t max_lines, max_columns;
    screen_image* working;
    screen_image* main;
    screen_image* second;
    screen_view view;
    uint32_t attr_capacity;
    uint32_t attr_counts[3];
    uint32_t palette_size;
    uint32_t colour_flags;   // bit 0: colours may be added to the colour table
    uint32_t screen_mode;    // 2: the double-byte screen with its third plane
    colour_name* names;
    uint32_t name_count;
    uint32_t longest_name;
    char* name_buffer;
    screen_key_buffer* console_keys;
    screen_key_buffer* current_keys;
    screen_handler handler;
    screen_handler saved_handler;   // while a keyboard redirection is active
    uint32_t open_marker;
    uint8_t opened;
    uint8_t display_flags;   // bit 0 colour display
    uint8_t default_attr_byte;
    uint8_t initial_row, initial_col;
    void* console;           // the character-mode console's context of this state; null until used
};

// The standard-stream handler table (exported data) and the extended
// operations that go with it.
extern "C" {
TARNRUN_EXPORT extern const screen_handler_table kQ_scr_stdio_handler;
}
extern const screen_ext_table screen_stdio_ext;
// The console handler with its extended operations; the console layer
// fills it, and until then screen_init opens with the standard-stream one.
extern screen_handler screen_console_handler;

// What the screen takes from the program layer; null words answer "no".
struct screen_program_needs {
    // Whether the current program asks for its own screen handler, and the
    // handler its entry table offers (null when it offers none).
    int (*own_handler_claimed)(rt_thread_area* area);
    const screen_handler* (*own_handler_offer)(rt_thread_area* area);
    // The current program's screen settings: write mode and default attribute word.
    int (*settings)(rt_thread_area* area, uint32_t* write_mode, uint32_t* default_attr);
    // The run-time's input-method switch.
    int32_t (*ime_switch)(rt_thread_area* area, uint32_t a, uint32_t b);
};
extern screen_program_needs screen_needs;

// Terminal-event reporting: the debugger link sets these bits of the
// process flags word; 530 (input) needs 0x80000002, 532 (output) 0x80000004.
extern uint32_t screen_event_flags;
enum : uint32_t { screen_event_input = 530, screen_event_output = 532 };

// Process-wide painting words: the deferred-paint flag (set: runs paint at
// once, without the defer mark) and the paint switch of the cell operation.
extern uint32_t screen_deferred_paint;
extern uint32_t screen_paint_switch;

screen_state* screen_default_state();
void screen_default_init();
void screen_default_release();
// The current screen state of the area (the default one when it has none).
screen_state* screen_state_of(rt_thread_area* area);
void screen_state_set(rt_thread_area* area, screen_state* state);
void screen_thread_start(rt_thread_area* area);
void screen_thread_end(rt_thread_area* area);
// The hooks of a context layer, run as an area ends; null until it lands.
extern void (*screen_context_detach_hook)(rt_thread_area* area);

extern "C" {
TARNRUN_EXPORT int32_t screen_init(rt_thread_area* area);                            // ordinal 754
TARNRUN_EXPORT void screen_image_resize(uint32_t columns, uint32_t lines, screen_image* image);  // ordinal 2029
TARNRUN_EXPORT void screen_io_event(uint32_t input);                                 // ordinal 2048
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t kQ_enable_ime(uint32_t a, uint32_t b);
}
void screen_close(rt_thread_area* area);
void screen_view_sync(rt_thread_area* area, int flag);
uint32_t screen_view_select(rt_thread_area* area, screen_image* image);
screen_image* screen_image_create(rt_thread_area* area, screen_state* state, uint32_t columns, uint32_t lines);
void screen_image_free(screen_image* image);
void screen_paint(rt_thread_area* area, uint32_t first, uint32_t count, uint32_t mark);
uint32_t screen_cursor_row(rt_thread_area* area);
uint32_t screen_cursor_col(rt_thread_area* area);
void screen_cursor_set(rt_thread_area* area, uint32_t row, uint32_t column);
void screen_cursor_refresh(rt_thread_area* area);
void screen_scroll_up(rt_thread_area* area, int32_t first, int32_t last, int32_t count);
void screen_scroll_down(rt_thread_area* area, int32_t first, int32_t last, int32_t count);
void screen_scroll_up_paint(rt_thread_area* area, int32_t first, int32_t last, int32_t count);
uint32_t screen_word_rotate(rt_thread_area* area, uint32_t value);
uint32_t screen_palette_size(rt_thread_area* area);

// The handler operations through the state; the line read and the tty
// write are the console's (ordinals 752 and 753), the caller holding the lock.
extern "C" {
TARNRUN_EXPORT int32_t screen_read_line(rt_thread_area* area, uint8_t* buffer, uint32_t length);   // ordinal 752
TARNRUN_EXPORT int32_t screen_tty_write(rt_thread_area* area, const uint8_t* buffer, uint32_t length);  // ordinal 753
}
int32_t screen_read_key(rt_thread_area* area);
int32_t screen_put_char(rt_thread_area* area, uint32_t character);
int32_t screen_key_waiting(rt_thread_area* area);
int32_t screen_bell(rt_thread_area* area);

// Holds the screen lock of the area's current state for a scope.
class screen_lock_hold {
public:
    explicit screen_lock_hold(rt_thread_area* area) : lock_(screen_state_of(area)->lock) { plat_lock_enter(lock_); }
    ~screen_lock_hold() { plat_lock_leave(lock_); }
    screen_lock_hold(const screen_lock_hold&) = delete;
    screen_lock_hold& operator=(const screen_lock_hold&) = delete;

private:
    plat_lock* lock_;
};

// The run-time area of a routine called from COBOL: the marked context's
// when the caller left one, else the calling thread's.
rt_thread_area* screen_area_of_marked(uint32_t block);
