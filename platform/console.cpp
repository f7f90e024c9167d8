#include "platform/console.h"
#include <stdio.h>

namespace {

FILE* file_of(plat_console_stream stream) { return stream == plat_console_output ? stdout : stderr; }

} // namespace

void plat_console_write(plat_console_stream stream, const char* text) { fputs(text, file_of(stream)); }

void plat_console_vprint(plat_console_stream stream, const char* format, va_list arguments)
{
    vfprintf(file_of(stream), format, arguments);
}

void plat_console_print(plat_console_stream stream, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vfprintf(file_of(stream), format, arguments);
    va_end(arguments);
}

void plat_console_flush(plat_console_stream stream) { fflush(file_of(stream)); }

void plat_console_wait_key() { fgetc(stdin); }
