// The directory routines (declared in tarnrun/tarnrun.h) and what they share.
#pragma once
#include <stddef.h>

enum : size_t { disk_dir_size = 1024 };   // room for the current directory

// The directory CBL_READ_DIR returns: without a leading drive letter,
// colon and separator.
const char* cbl_read_dir_text(const char* directory);
