// Raising run-time errors from the OS layer. The kernel sits above this
// layer, so it registers its raise routine here; until it has, a raise
// reports the number and ends the process with code 32.
#pragma once
#include "rts_error_numbers.h"

extern void (*os_raise_hook)(int error_number);
[[noreturn]] void os_raise(int error_number);
