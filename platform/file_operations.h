// Whole-file and directory operations over Linux: remove, a rename that
// never replaces, a copy that replaces its target only once it is complete,
// directories, the current directory and a volume's space. Every routine
// answers a Win32 error code (platform/win32_errors.h), 0 for success.
#pragma once
#include <stddef.h>
#include <stdint.h>

uint32_t plat_file_remove(const char* path);
// 183 when the target exists: a renameat2 that refuses to replace, or for
// a file where the file system lacks it, a link and an unlink.
uint32_t plat_file_rename(const char* from, const char* to);
// Copies the bytes and permission bits of a regular file into a temporary
// file beside the target, then renames it over the target: a failed copy
// leaves the target as it was. 32 when source and target are one file.
uint32_t plat_file_copy(const char* from, const char* to);

uint32_t plat_dir_create(const char* path, uint32_t mode);
uint32_t plat_dir_remove(const char* path);
uint32_t plat_dir_change(const char* path);
// The current directory into the buffer; 122 when it does not fit.
uint32_t plat_dir_current(char* buffer, size_t size);
enum : uint32_t { plat_buffer_too_small = 122 };
// The longest name a directory takes (pathconf's NAME_MAX; 255 when it
// cannot be asked).
uint32_t plat_name_max(const char* directory);

enum : uint32_t {
    plat_volume_fixed = 15,
    plat_volume_optical = 13,   // an ISO 9660 or UDF file system
    plat_volume_remote = 31,
};

// The space of the file system that holds the path (statvfs), in bytes.
struct plat_volume_space {
    uint64_t free_bytes;       // free in all
    uint64_t total_bytes;
    uint64_t caller_bytes;     // free to an unprivileged caller
    uint32_t volume_class;     // plat_volume_*
};
uint32_t plat_volume_space_query(const char* path, plat_volume_space* out);
