// The run-time's version banner: the library's name and version, as the
// run-time's messages 0 to 4 give them, on standard output.
#pragma once
#include "tarnrun/export.h"

extern "C" {
// Messages 0, 1 and 2 on one line, then 3 and 4 each on a line of its own;
// a message that is missing or empty is left out.
TARNRUN_EXPORT void kQt_rt_print_version();
}
