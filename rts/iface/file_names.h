// Splitting file names into directory, base name and extension.
#pragma once

extern "C" {
// Finds the parts of the name ending at `end` (length bytes): *directory
// the start of the directory part (null when there is none), *base the
// start of the base name, *extension the byte after the extension's dot
// (null when there is none; equal to `end` for a name ending in a dot).
// The base name ends at the extension's dot, or at `end`. A pipe or
// redirection is all directory. Answers 0.
int filename_split_pointers(const char* name, const char* end, const char** directory, const char** base,
                            const char** extension, int length);

// Splits the name into three NUL-terminated parts stored one after the
// other in the buffer (length + 3 bytes; allocated when null) and points
// the requested addresses at them. An extension of "." marks a name that
// ends in a dot. Answers the buffer, or null for an invalid name (a
// buffer allocated here is then released). Raises run-time error 188 for
// a name of 260 characters or more, 105 when no buffer can be allocated.
char* filename_split(const char* name, char* buffer, char** directory, char** base, char** extension);
}
