// Reading a whole regular file, or parts of one.
#pragma once
#include <stdint.h>

enum plat_file_status : int {
    plat_file_ok = 0,
    plat_file_missing = 1,      // absent, or not a regular file
    plat_file_unreadable = 2,   // present but it cannot be opened
    plat_file_short = 3,        // it changed or failed while being read
};

// Opens a regular file for reading and answers its size.
int plat_file_open_read(const char* path, int* descriptor, uint32_t* size);
// Reads exactly `size` bytes from the start, then closes the descriptor.
int plat_file_read_close(int descriptor, void* buffer, uint32_t size);
// Reads up to `size` bytes at `offset` of an open descriptor; answers how
// many were read (fewer at the end of the file or on a failure).
uint32_t plat_file_read_at(int descriptor, uint64_t offset, void* buffer, uint32_t size);
// Closes a descriptor opened by plat_file_open_read.
void plat_file_close(int descriptor);
