// Reading a text file line by line into a fixed buffer, and the path of
// the running executable.
#pragma once
#include <stddef.h>

struct plat_text_file;

// Opens a regular file for reading; null when it cannot be opened or is
// not a regular file (a named pipe is not waited on).
plat_text_file* plat_text_open(const char* path);
// Reads the next line into `buffer` of `size` bytes (at most size - 1
// characters), without its line end. A longer line keeps its first
// characters and the rest is skipped; *whole is then false. Answers false
// at the end of the file.
bool plat_text_read_line(plat_text_file* file, char* buffer, int size, bool* whole);
void plat_text_close(plat_text_file* file);

// The full path of the running executable; false when it cannot be had or
// does not fit in `size` bytes with its NUL.
bool plat_executable_path(char* buffer, size_t size);
