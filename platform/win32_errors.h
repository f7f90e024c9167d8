// The one table from the system's error numbers (errno) to the Win32 error
// codes that the run-time's OS layer reports in. An errno the table does
// not know becomes win32_from_errno_flag | errno, which is never a real
// code, so that the layer above reports it as unmapped with its text.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum : uint32_t {
    win32_success = 0,
    win32_invalid_function = 1,
    win32_file_not_found = 2,
    win32_path_not_found = 3,
    win32_too_many_open_files = 4,
    win32_access_denied = 5,
    win32_invalid_handle = 6,
    win32_not_enough_memory = 8,
    win32_invalid_access = 12,
    win32_no_more_files = 18,
    win32_write_protect = 19,
    win32_sharing_violation = 32,
    win32_lock_violation = 33,
    win32_invalid_parameter = 87,
    win32_broken_pipe = 109,
    win32_disk_full = 112,
    win32_already_exists = 183,
    win32_filename_too_long = 206,
    win32_from_errno_flag = 0x20000000,
};

// The Win32 code of an errno.
uint32_t plat_win32_from_errno(int error);
// The same for a failure on `path`: ENOENT is 3 instead of 2 when a
// directory on the way to the last component is missing.
uint32_t plat_win32_from_errno_at(int error, const char* path);
// The errno a code stands for: the first row of the table that gives it,
// or the errno an unmapped code carries; 0 for none.
int plat_errno_of_win32(uint32_t code);
// The system's text for a code: the errno's text for an unmapped errno,
// else a text that names the code. Answers the buffer.
const char* plat_error_text(uint32_t code, char* buffer, size_t size);
