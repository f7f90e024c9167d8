// A fixed-width decimal writer and a copy that ignores null addresses.
#pragma once
#include <stddef.h>
#include <stdint.h>

extern "C" {
// Writes the width's lowest decimal digits of the value, right-aligned with
// leading zeros (no NUL).
void uint_to_digits(uint32_t value, char* target, int width);
// Copies length bytes unless either address is null.
void mem_copy_nonnull(void* target, const void* source, size_t length);
}
