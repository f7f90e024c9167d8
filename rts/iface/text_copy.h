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

// COBOL text to C string. The text (source length -1: 259) is read up to an
// unquoted space or a NUL; the quotation character (filename_quote_char)
// opens and closes quoted sections, doubled inside one it stands for
// itself; the escape character (filename_escape_char) makes the next byte
// literal. The capacity is in bytes with the NUL (-1: 259 characters and a
// NUL). Flags: 1 copy all bytes of the length, 2 measure only (nothing is
// written), 4 search (the target is a set of `capacity` bytes: answers the
// offset of the first unquoted source byte in it). Answers the source bytes
// consumed, or 0 when the text does not fit (the target is then the empty
// string), when it ends inside a quoted section or when the capacity is 0
// or below -1 (nothing is then written).
int cob_text_to_cstr(const char* source, int source_length, char* target, int capacity, int flags);
}

enum : int { cobol_text_copy_all = 1, cobol_text_measure = 2, cobol_text_search = 4 };

// The walk of cob_text_to_cstr with what callers need to tell its zero
// results apart.
struct cobol_text_result {
    int consumed;      // the result of cob_text_to_cstr
    int stored;        // characters taken (stored unless measuring)
    bool overflow;     // a character found no room
    bool open_quote;   // the text ended inside a quoted section
};
cobol_text_result cobol_text_scan(const char* source, int source_length, char* target, int capacity, int flags);
