// Raising run-time errors. None of the raising entries returns.
#pragma once
#include <stdarg.h>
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
