// Paths that name a process's program: the executable of any process (by
// its number), the calling process's first argument, and its current
// directory.
#pragma once
#include <stddef.h>
#include <stdint.h>

// The executable of the process; false when it cannot be read (no such
// process, no right to see it) or does not fit with its NUL.
bool plat_process_executable(uint32_t process_id, char* buffer, size_t size);
// The calling process's first argument as it was started; false when
// there is none or it does not fit.
bool plat_process_first_argument(char* buffer, size_t size);
// The calling process's current directory; false when it cannot be read
// or does not fit with its NUL.
bool plat_current_directory(char* buffer, size_t size);
