// The process's standard streams, for the run-time's own reports: the error
// stream and the output stream. Writes go through the C library's buffers
// of those streams, so they keep their order with what the host writes to
// the same streams, and a stream the host reopens is the one written.
#pragma once
#include <stdarg.h>

enum plat_console_stream : int {
    plat_console_error = 0,    // standard error, the default
    plat_console_output = 1,   // standard output
};

void plat_console_write(plat_console_stream stream, const char* text);
void plat_console_vprint(plat_console_stream stream, const char* format, va_list arguments);
void plat_console_print(plat_console_stream stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
void plat_console_flush(plat_console_stream stream);
// Waits for one character of standard input (or its end).
void plat_console_wait_key();
