// os_fs_info: the space and class of the file system that holds a
// directory, for CBL_GET_FILE_SYSTEM_INFO.
#pragma once
#include <stdint.h>

// The result block: words as 32-bit halves, low first.
struct os_fs_info_block {
    uint32_t must_be_zero;      // 0
    uint32_t length;            // 36
    uint32_t free_low, free_high;          // free bytes in all
    uint32_t total_low, total_high;        // bytes in all
    uint32_t caller_low, caller_high;      // bytes free to the caller
    uint32_t drive_class;       // 13 optical, 31 network, 15 any other
};
static_assert(sizeof(os_fs_info_block) == 36);

enum : uint32_t {
    os_fs_info_bad_block = 2,
    os_fs_info_failed = 1,
    os_fs_info_bad_response = 4,
    os_fs_info_bad_path = 5,
    os_fs_info_not_ready = 6,
};

// 0, 2 for a block whose first word is not 0 or whose second is not 36,
// else the failure of the query (6 not ready, 5 bad network path, 4 bad
// network response, 1 any other).
extern "C" uint32_t os_fs_info(uint32_t must_be_zero, const char* directory, os_fs_info_block* block);
