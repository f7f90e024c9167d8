// os_fs_info over the platform's statvfs query.
#include "os/file_system_info.h"
#include "os/disk_files.h"
#include "platform/file_operations.h"
#include "platform/win32_errors.h"
#include <string.h>

namespace {

enum : uint32_t { win32_not_ready = 21, win32_bad_net_path = 53, win32_bad_net_response = 58 };

// 6 GiB, 0x180000000, becomes low 0x80000000 and high 1.
void split(uint64_t v, uint32_t* low, uint32_t* high)
{
    *low = uint32_t(v);
    *high = uint32_t(v >> 32);
}

} // namespace

uint32_t os_fs_info(uint32_t must_be_zero, const char* directory, os_fs_info_block* block)
{
    // The length word must already hold 36 on entry, so a caller with another layout is turned
    // away before anything is written to its block.
    if (must_be_zero != 0 || !block || block->must_be_zero != 0 || block->length != sizeof(os_fs_info_block))
        return os_fs_info_bad_block;
    // The name as a directory: a trailing separator when it has none.
    char name[disk_path_size];
    size_t n = directory ? strlen(directory) : 0;
    // Two bytes beyond the name are kept for the separator that may be added and the NUL.
    if (n + 2 > sizeof name)
        return os_fs_info_failed;
    memcpy(name, directory ? directory : "", n);
    // An empty or null directory stays empty: the test of n keeps name[-1] from being read and the
    // name from turning into "/".
    if (n && name[n - 1] != '\\' && name[n - 1] != '/')
        name[n++] = '/';
    name[n] = 0;
    char path[disk_path_size];
    if (!disk_path(name, path, sizeof path))
        return os_fs_info_failed;
    plat_volume_space space;
    uint32_t code = plat_volume_space_query(path, &space);
    switch (code) {
    case win32_success: break;
    case win32_not_ready: return os_fs_info_not_ready;
    case win32_bad_net_path: return os_fs_info_bad_path;
    case win32_bad_net_response: return os_fs_info_bad_response;
    default: return os_fs_info_failed;
    }
    // Reached on success only, so a failed query leaves the caller's block as it was.
    split(space.free_bytes, &block->free_low, &block->free_high);
    split(space.total_bytes, &block->total_low, &block->total_high);
    split(space.caller_bytes, &block->caller_low, &block->caller_high);
    block->drive_class = space.volume_class;
    return 0;
}
