// Case folding of names for comparison: ASCII letters and the letters of
// Windows-1252 (the accented Latin letters, Š, Œ, Ž and Ÿ). Other bytes,
// and letters without a single-byte partner (ß, µ), stay as they are.
#pragma once
#include <stdint.h>

uint8_t os_fold_upper(uint8_t c);
uint8_t os_fold_lower(uint8_t c);

// Fold the text in place.
void os_name_fold_upper(char* text, uint32_t length);
void os_name_fold_lower(char* text, uint32_t length);

// Whether the two names of `length` bytes are equal once upper-cased.
bool os_name_equal_folded(const char* a, const char* b, uint32_t length);
