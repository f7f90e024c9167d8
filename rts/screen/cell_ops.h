// The cell-run primitive that the screen routines share, and the screen size.
#pragma once
#include <stdint.h>
#include "screen/screen_state.h"

// Operation on a run of cells from `start` (counted from 0): answers the
// cells done, or -1. 0 read characters, 1/136 write characters, 2 read
// attribute bytes, 3 write attribute bytes, 4 fill spaces, 5 fill the
// default word, 6 fill a character, 7 fill an attribute byte, 8/9 paint
// switch off/on, 16/17 read/write words (4 bytes each, high byte first),
// 135 fill a word.
int32_t screen_cell_op(rt_thread_area* area, uint32_t op, uint32_t start, int32_t length, uint8_t* buffer);

extern "C" {
TARNRUN_EXPORT int cobcols(void);
TARNRUN_EXPORT int coblines(void);
}
