// Finding a file along a list of directories: programs for the run-unit
// launcher search, plain files for the kernel's "COBDIR" search.
#pragma once
#include <stdint.h>

enum os_find_kind : int {
    os_find_plain_file = 0,   // any regular file
    os_find_program = 1,      // a regular file the user may execute, ELF or "#!"
};

// Walks `list` (elements split at `separator`; empty elements are skipped,
// never read as the current directory) for `name` and stores the first
// path of the kind asked for in `buffer` with its NUL. A name that begins
// with "/" is taken as it is. A path that does not fit in `size` bytes
// counts as not there. Answers 1 when found, else 0 (the buffer then holds
// no path).
int os_path_list_find(const char* name, const char* list, char separator, os_find_kind kind, char* buffer,
                      uint32_t size);

typedef int (*os_found_check)(const char* path);

// Finds the program `name`: along `search_path` as a ";" list when one is
// given, else along "PATH" as a ":" list. No extension is added and no
// directory beyond the list is tried. Answers 1 (or `check`'s answer for
// the found path, when one is given) when found, 0 when not.
int os_dev_find_in_path(const char* name, const char* search_path, char* buffer, uint32_t length,
                        os_found_check check);
