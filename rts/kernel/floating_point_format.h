// Whether floating-point items of compiled programs are IBM hexadecimal
// (the setting "MAINFRAME_FLOATING_POINT") or the platform's IEEE formats.
#pragma once
#include <stdint.h>
#include "tarnrun/export.h"

extern "C" {
// 1 when floating-point items are IBM hexadecimal, else 0.
TARNRUN_EXPORT int kQ_GetFloatingPointFormat(void);
}

// Start-up step: reads "MAINFRAME_FLOATING_POINT" once. When it is set the
// format becomes 1 for exactly "true" or "TRUE" and 0 for anything else;
// when it is not set the format keeps its value.
void rt_float_format_init();

// The run-time environment lives above the kernel; it fills these words so
// that the kernel can read a variable. Until then the kernel reads nothing.
struct rt_env_reader {
    char* (*lookup_copy)(const char* name);   // an allocated copy, or null when not set
    void (*release)(void* copy);
};
extern rt_env_reader rt_env_read;
