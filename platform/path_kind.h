// What a path names, whether it names a program, and making directories.
#pragma once
#include <stdint.h>

enum plat_path_kind_t : int { plat_path_none = 0, plat_path_file = 1, plat_path_directory = 2, plat_path_other = 3 };

// What the path names, following symbolic links.
plat_path_kind_t plat_path_kind(const char* path);
// True when the path names a regular file the user may execute that begins
// with the ELF magic (7F 45 4C 46) or with "#!".
bool plat_path_is_program(const char* path);
// Makes one directory: 0, also when a directory is already there; -1 otherwise.
int plat_dir_make(const char* path);
