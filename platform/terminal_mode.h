// The console terminal's mode, size and output: the cooked mode saved
// once and put back on every way out, raw mode for the screen, the
// window's size and whole writes of escape sequences.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Whether standard input and standard output are both terminals.
bool plat_term_is_console();
// Saves the terminal's current mode once (later calls keep the first
// save); false when standard input is not a terminal.
bool plat_term_save();
// Raw mode: no echo, no line editing, no signals from keys, no output
// processing, reads of one byte. False when there is no terminal.
bool plat_term_raw();
// Puts the saved mode back (nothing when none was saved); safe in a
// signal handler. The save stays, so raw mode can be taken again.
void plat_term_restore();
// Whether the terminal is in raw mode now (no canonical input, no echo).
bool plat_term_is_raw();
// The window's size from standard output; false when it has none.
bool plat_term_size(uint32_t* rows, uint32_t* columns);
// Writes all the bytes to standard output; answers the count written.
int32_t plat_term_write(const void* bytes, size_t length);
