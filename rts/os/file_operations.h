// Whole-file and directory operations of the OS layer on disk names: each
// takes the run-time's names ("\\" or "/" separating) and answers a status
// number (os/error_status.h), 0 for success.
#pragma once
#include <stddef.h>
#include <stdint.h>

extern "C" {
uint32_t os_file_remove(const char* name);
// Never replaces: an existing target gives 6 (already exists).
uint32_t os_file_rename(const char* from, const char* to);
// Replaces an existing target only once the copy is complete; 9 (in use)
// when both names are one file.
uint32_t os_file_copy(const char* from, const char* to);
uint32_t os_dir_create(const char* name, uint32_t mode);
uint32_t os_dir_remove(const char* name);
uint32_t os_dir_change(const char* name);
// The current directory as a NUL-terminated name (12 when it does not fit).
uint32_t os_dir_current(char* buffer, size_t size);
}
