// Copies of texts into fixed buffers: a C string cut to its buffer with the
// truncation mark, and a COBOL text (space-filled) made a C string.
#pragma once
#include <stddef.h>
#include "tarnrun/export.h"

extern "C" {
// Copies `source` into `target` of `size` bytes. A source whose NUL lies
// within its first size - 1 bytes is copied whole; any other is cut so that the
// mark (run-time message 34, "...", when `mark` is set) and a NUL end the
// target. Never reads past the source's NUL; target may equal source.
// Nothing is done when the size cannot hold the mark and its NUL.
char* copy_with_rts_message(char* target, const char* source, size_t size, int mark);

// COBOL text to C string: copies up to the source length (-1: 259) into
// the target (capacity in bytes, -1: 259 characters and a NUL), stopping
// at the first space or NUL. Answers the number of source bytes consumed,
// or 0 when the capacity is 0 or the text does not fit (the target is
// then the empty string).
int cob_text_to_cstr(const char* source, int source_length, char* target, int capacity, int flags);
}
