// Copies of C texts in blocks of the memory manager.
#pragma once
#include "tarnrun/export.h"
#include <stdint.h>

extern "C" {
// A copy of the text with its NUL in a block of the memory key; null when
// no memory is left (or for a null text).
char* str_dup_tagged(const char* text, uint32_t key);
// The C interface: flags 0, or 2 to raise error 105 when no memory is
// left; key 0 or 0x8000-0xFFFF; status 0, 1000 or 1009 (may be null).
TARNRUN_EXPORT char* cobmemstrdup(const char* text, uint32_t flags, uint32_t key, int* status);
}

// The run-time's own name for str_dup_tagged.
inline char* rt_strdup(const char* text, uint32_t key) { return str_dup_tagged(text, key); }
