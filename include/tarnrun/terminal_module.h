// The terminal module's side of the screen layer: "ttyscr.so" (character
// mode) or "winscr.so" (windowed) in the library's directory exports
// kQ_termi, which the library calls with a thread's screen context and the
// context's terminal function table to fill. The library then calls the
// start slot. Slot = byte offset / 4. A slot the module does not serve
// stays null, and the library never calls a null slot. All slots use the
// C calling convention, one word per argument.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    tarnrun_term_slot_count = 51,
    tarnrun_term_slot_start = 5,          // (area, screen size): 0 or an error
    tarnrun_term_slot_key_read = 20,      // (area, wait): a key value or -1
    tarnrun_term_slot_mouse_first = 29,   // 29-41: the mouse operations
    tarnrun_term_slot_mouse_last = 41,
    tarnrun_term_slot_window_first = 42,  // 42-50: the DW* window routines
    tarnrun_term_slot_window_last = 50,
};

// What the start slot fills: the screen's size in character cells.
typedef struct tarnrun_term_size {
    uint32_t rows;
    uint32_t columns;
} tarnrun_term_size;

// The terminal function table of one screen context.
typedef struct tarnrun_term_table {
    void* slot[tarnrun_term_slot_count];
} tarnrun_term_table;

// The module's entry, "kQ_termi": fills `table` for `context`.
typedef void (*tarnrun_term_init)(void* context, tarnrun_term_table* table);
// Slot 5.
typedef int (*tarnrun_term_start)(void* area, tarnrun_term_size* size);
// Slot 20: with a nonzero `wait` waits for a key; answers the key (the
// character in the high byte, the scan code in the low byte) or -1 (none,
// or a failed read).
typedef int (*tarnrun_term_key_read)(void* area, int wait);

#ifdef __cplusplus
}
#endif
