// The bounded formatter of run-time texts. Message texts may come from
// files, so it refuses the conversions that write to memory or read a
// width from the argument list (%n, *), and prints %p as 8 upper-case hex
// digits, the form the run-time's messages show.
#pragma once
#include <stdarg.h>
#include <stddef.h>

extern "C" {
// Writes at most size - 1 characters and a NUL (nothing when size is 0).
// Answers the length written, or -1 when the format is refused or the text
// does not fit (the target then holds what fitted, NUL-terminated).
int text_snprintf(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int text_vsnprintf(char* buffer, size_t size, const char* format, va_list arguments);
}
