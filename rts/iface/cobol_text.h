// Names between their two forms: NUL-terminated strings to COBOL text
// (space-padded, quoted when they hold spaces or quotation marks), COBOL
// directory names to strings in place, and the walk of ';'-separated
// search lists.
#pragma once
#include <stdint.h>
#include "tarnrun/tarnrun.h"   // cobfilename_convert

extern "C" {
// Writes the name (length -1: up to its NUL) into the field as COBOL text
// (field length -1: 259, the field then being 260 bytes): quoted when it
// holds a space or a quotation character, quotation and escape characters
// doubled, one space after it when the field is longer. Answers the text's
// length, 0 for a field length of 0, or -1 when it does not fit (the
// field's first byte is then a space).
int filename_trim_length(const char* name, int length, char* field, int field_length);

// Rewrites the COBOL directory name in the buffer of `size` bytes as a
// NUL-terminated name in place. Answers 0, or -1 for a blank name, a name
// without room for its NUL, one longer than 259 characters or a size
// below 1 (the buffer is then untouched).
TARNRUN_EXPORT int kQ_directory_to_internal(int size, char* buffer);

// Bits of path_list_next's state word.
enum : uint32_t {
    path_list_exhausted = 0x1,
    path_list_nothing_follows = 0x2,
    path_list_did_not_fit = 0x4,
    path_list_space_ends = 0x8,
    path_list_at_end = 0x100,
    path_list_in_quotes = 0x200,
};

// Stores the next entry of the ';'-separated list at *cursor in the target
// of `size` bytes (at most 259 characters) and advances the cursor; the
// state word (0 before the first call) says what happened.
void path_list_next(const char** cursor, char* target, int size, uint32_t* state);
}
