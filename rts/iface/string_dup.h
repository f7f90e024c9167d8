// Copies of C texts in blocks of the memory manager.
#pragma once
#include "tarnrun/tarnrun.h"   // cobmemstrdup
#include <stdint.h>

extern "C" {
// A copy of the text with its NUL in a block of the memory key; null when
// no memory is left (or for a null text).
char* str_dup_tagged(const char* text, uint32_t key);
}

// The run-time's own name for str_dup_tagged.
inline char* rt_strdup(const char* text, uint32_t key) { return str_dup_tagged(text, key); }
