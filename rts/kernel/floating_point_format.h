// Whether floating-point items of compiled programs are IBM hexadecimal
// (the tunable mainframe_floating_point, which a configuration file or
// "MAINFRAME_FLOATING_POINT" sets) or the platform's IEEE formats.
#pragma once
#include <stdint.h>
#include "tarnrun/export.h"

extern "C" {
// 1 when floating-point items are IBM hexadecimal, else 0.
TARNRUN_EXPORT int kQ_GetFloatingPointFormat(void);
}

// Start-up step: reads "MAINFRAME_FLOATING_POINT" once. When it is set the
// tunable becomes 1 for exactly "true" or "TRUE" and 0 for anything else;
// when it is not set the tunable keeps its value.
void rt_float_format_init();
