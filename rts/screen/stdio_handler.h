// The standard-stream handler's reads and writes, behind a table that
// tests swap for fakes.
#pragma once
#include <stdint.h>
#include "screen/screen_state.h"

struct screen_stdio_services {
    int (*read_byte)();                                   // -1 end of input, -2 stream error
    int32_t (*write)(const uint8_t* bytes, uint32_t length);   // flushed; answers the count
};
extern screen_stdio_services screen_stdio;

// Forgets the character a key-waiting test kept.
void screen_stdio_kept_reset();
