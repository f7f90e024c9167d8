// Byte reads and writes of the process's standard input and output, for
// the screen's standard-stream handler.
#pragma once
#include <stdint.h>

// One byte of standard input; -1 at end of input, -2 on a stream error
// (the error is cleared, so a later read may go on).
int plat_stdin_read_byte();
// Writes the bytes to standard output and flushes; answers the count written.
int32_t plat_stdout_write(const uint8_t* bytes, uint32_t length);
