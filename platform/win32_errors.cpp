// errno to Win32 codes, and the texts of codes.
#include "platform/win32_errors.h"
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

namespace {

struct errno_row {
    int error;
    uint32_t code;
};

// The order of rows matters for the way back, where the first match wins: access denied gives
// EACCES, not EPERM or EISDIR, and a sharing violation gives EBUSY.
const errno_row rows[] = {
    {ENOENT, win32_file_not_found},
    {ENOTDIR, win32_path_not_found},
    {EMFILE, win32_too_many_open_files},
    {ENFILE, win32_too_many_open_files},
    {EACCES, win32_access_denied},
    {EPERM, win32_access_denied},
    {EISDIR, win32_access_denied},
    {EBADF, win32_invalid_handle},
    {ENOMEM, win32_not_enough_memory},
    {EROFS, win32_write_protect},
    {EBUSY, win32_sharing_violation},
    {ETXTBSY, win32_sharing_violation},
    {EPIPE, win32_broken_pipe},
    {ENOSPC, win32_disk_full},
    {EEXIST, win32_already_exists},
    {ENAMETOOLONG, win32_filename_too_long},
    {EINVAL, win32_invalid_parameter},
};

// Whether the directory part of the path (everything before its last '/')
// exists as a directory; a path without '/' lies in the current directory.
bool parent_exists(const char* path)
{
    const char* slash = strrchr(path, '/');
    if (!slash)
        return true;
    char parent[4096];
    size_t n = size_t(slash - path);
    // The only slash is the first character, as in "/x", so the parent is the root directory.
    if (n == 0)
        return true;
    // A parent that does not fit with its NUL counts as missing.
    if (n >= sizeof parent)
        return false;
    memcpy(parent, path, n);
    parent[n] = 0;
    struct stat st;
    return stat(parent, &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

uint32_t plat_win32_from_errno(int error)
{
    if (error == 0)
        return win32_success;
    for (const errno_row& r : rows)
        if (r.error == error)
            return r.code;
    // Errno 11 without a row becomes 0x2000000B, and plat_errno_of_win32 gets 11 back by clearing
    // the flag.
    return win32_from_errno_flag | uint32_t(error);
}

uint32_t plat_win32_from_errno_at(int error, const char* path)
{
    // ENOENT is the same for a missing file and a missing directory, so the parent is looked up
    // after the failure: for "a/b/c" that is "a/b".
    if (error == ENOENT && path && !parent_exists(path))
        return win32_path_not_found;
    return plat_win32_from_errno(error);
}

int plat_errno_of_win32(uint32_t code)
{
    if (code & win32_from_errno_flag)
        return int(code & ~win32_from_errno_flag);
    for (const errno_row& r : rows)
        if (r.code == code)
            return r.error;
    // Success and codes without a row, such as win32_lock_violation, both end here.
    return 0;
}

const char* plat_error_text(uint32_t code, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return buffer;
    if (code & win32_from_errno_flag) {
        int error = int(code & ~win32_from_errno_flag);
        char work[128];
        // The GNU strerror_r answers its text, which need not be in `work`.
        const char* text = strerror_r(error, work, sizeof work);
        snprintf(buffer, size, "%s", text);
    } else {
        snprintf(buffer, size, "System error %u", code);
    }
    return buffer;
}
