// Raising run-time errors. None of the raising entries returns.
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include "tarnrun/export.h"

enum : int {
    rt_kind_load = 1,
    rt_kind_runtime = 2,
    rt_kind_execution = 3,
    rt_kind_io = 4,
    rt_kind_object_code = 5,
};

// The error processor: every raise ends here. `detail_message` is -1 when
// there is none; `name` and `detail_format` may be null.
[[noreturn]] void rt_error_process(int error_number, int kind, const char* name, uint32_t location1,
                                   uint32_t location2, const char* detail_format, int detail_message,
                                   va_list* arguments);

extern "C" {
TARNRUN_EXPORT [[noreturn]] void kQt_execerr(int error_number);
TARNRUN_EXPORT [[noreturn]] void kQt_rt_error(int error_number, int kind, const char* name);
// Internal consistency failure: kind 0 means execution error.
[[noreturn]] void rt_assert_fail(int error_number, int kind, const char* ident, const char* source_file,
                                 unsigned line, unsigned second_line);
}

// Text services of the components above the kernel, which fill these words
// from their constructors: the bounded formatter, the cut-and-mark copy and
// the run-time messages.
struct rt_text_hooks {
    int (*vformat)(char* buffer, size_t size, const char* format, va_list arguments);
    char* (*copy_marked)(char* target, const char* source, size_t size, int mark);
    const char* (*message)(int number);
};
extern rt_text_hooks rt_text_needs;
