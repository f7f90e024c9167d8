// Case folding of names: ASCII letters and the letters of Windows-1252
// (the accented Latin letters, Š, Œ, Ž and Ÿ); other bytes, and letters
// without a single-byte partner (ß, µ), stay as they are. The in-place
// folds follow the ANSI code page: for any page but Windows-1252 they
// fold through UTF-16 by the simple-case table, changing a character only
// into one the page holds, and fall back to the ASCII letters when a
// multi-byte text would change its byte length.
#pragma once
#include <stdint.h>
#include "tarnrun/export.h"

uint8_t os_fold_upper(uint8_t c);
uint8_t os_fold_lower(uint8_t c);

// Fold the text in place.
void os_name_fold_upper(char* text, uint32_t length);
void os_name_fold_lower(char* text, uint32_t length);
// The fold through UTF-16 in the ANSI page, whatever the page (upper: 1
// upper-cases, 0 lower-cases). No memory for a long multi-byte text is
// run-time error 105.
void os_name_fold_converted(char* text, uint32_t length, int upper);

extern "C" {
// The exported folds (ordinals 977 and 978): in place, length 0 does
// nothing; answer 0.
TARNRUN_EXPORT int os_fold_to_upper(char* text, uint32_t length);
TARNRUN_EXPORT int os_fold_to_lower(char* text, uint32_t length);
}

// Whether the two names of `length` bytes are equal once upper-cased.
bool os_name_equal_folded(const char* a, const char* b, uint32_t length);
