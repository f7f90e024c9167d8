// The character-mode console: teletype-style output with control
// characters, line input with echo and editing, and key reads one byte at
// a time, all on a thread's screen context (os/screen_context.h).
#pragma once
#include <stdint.h>

// Process words no routine sets yet, both initially 0.
// Nonzero: only characters 7 to 13 other than 11 act as controls.
extern uint32_t os_tty_control_option;
// Nonzero: the next line read answers -1 and clears it.
extern uint32_t os_tty_input_interrupted;

// One character at the cursor: controls up to 13 acted on, any other
// stored and painted.
void os_tty_put_control(void* area, void* context, uint8_t character);
// Printable characters stored and painted together; the run must fit
// before the right edge, which it may reach.
void os_tty_write_run(void* area, void* context, const uint8_t* text, uint32_t length);
// Text with its control characters and double-byte pairs; answers the length.
int os_tty_write(void* area, const uint8_t* text, uint32_t length);
// One character, then the visible cursor moved to it.
int os_tty_putc(void* area, uint8_t character);
// A line read with echo into `buffer`: the characters stored (at most
// `length`), -1 after an interruption, -2 when a key read fails.
int os_tty_read_line(void* area, uint8_t* buffer, uint32_t length);

// The next byte of keyboard input (an extended key gives 0, then its scan
// code), or -1 when none is read; `wait` is handed to the key read.
int os_tty_getkey(void* area, int wait);
// 2 when a key waits (reading one without waiting when none is held), else 0.
int os_tty_key_ready(void* area);
// With `wait`, reads a key into an empty pushback; answers as os_tty_key_ready.
int os_tty_key_wait(void* area, int wait);
// Pending output painted, then os_tty_getkey waiting for the key, or as `wait` says.
int os_tty_getkey_flush(void* area);
int os_tty_getkey_flush_wait(void* area, int wait);

// The session set up, the screen's column and row counts.
uint32_t os_tty_screen_cols(void* area);
uint32_t os_tty_screen_rows(void* area);
