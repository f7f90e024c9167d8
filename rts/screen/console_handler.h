// The console handler (number 2): the screen on a terminal in raw mode,
// painted with cursor moves and SGR sequences, keys read through the
// terminal module, teletype input and output through the character-mode
// console over the screen state's image (the state is the console's
// screen context). Raw mode lasts from screen_init to screen_close, and
// the saved mode is put back on every way out.
#pragma once
#include <stdint.h>
#include "screen/screen_state.h"

extern "C" {
TARNRUN_EXPORT extern const screen_handler_table kQ_scr_console_handler;
}
extern const screen_ext_table screen_console_ext;

// Makes the console handler the one screen_init opens (done at load when
// standard input and output are terminals).
void screen_console_install();

// Frees the state's console context (its terminal table with it), at the
// screen's close: a session opened again fills its table again.
void screen_console_context_free(screen_state* state);

// The 16 SGR colours nearest to a colour code (3 bits each of red, green
// and blue): 0-7 normal, 8-15 bright.
uint32_t screen_console_nearest(uint32_t code);

// The console given up (cooked mode, the cursor shown on the last line)
// and taken back (raw mode, the whole image painted again), for the
// calling thread's screen; each does nothing unless the console is open.
void screen_console_release();
void screen_console_take_back();
// Puts the terminal's saved mode back and shows the cursor (the fatal path).
void screen_console_restore();

// The user-screen switch: flag 1 makes the main image the working image
// and paints it whole; answers 0.
int32_t screen_user_switch(void* area, int flag);

// Closes the screen of every area and the default one (a tidy step).
void screen_sessions_close();
