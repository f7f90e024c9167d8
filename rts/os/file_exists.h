// The file-type probe: whether a path names a directory or another object.
#pragma once
#include <stdint.h>

enum : uint32_t {
    os_exists_directory = 0x4000,
    os_exists_other = 0x8000,
};

// os_exists_directory, os_exists_other, or 0 when nothing is found (errno
// then says why). A name ending in ':' that is not a directory names a
// drive or device, and no drive exists here: 0.
uint32_t os_file_exists(const char* path);
