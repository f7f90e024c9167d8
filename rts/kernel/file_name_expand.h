// Expansion of file-name templates (core dump names and the like).
#pragma once
#include <stdint.h>

extern "C" {
// Copies the template (null or empty: the tunable core_filename, else the
// fallback) into the output of `size` bytes, at most 259 characters, with
// "%%" a percent sign, "%d" the local date YYYYMMDD, "%t" the local time
// hhmmss, "%f" the base name of the program file of the process (the
// given one, else this process: its first argument; "unknown" when none is
// known) and "%p" the process id (the given one, else this process's).
// Any other "%" is copied as it is. Answers the output.
char* rt_fname_expand(const char* pattern, const char* fallback, uint32_t process_id, char* out, uint32_t size);
}
