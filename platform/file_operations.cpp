// Whole-file and directory operations over Linux.
#include "platform/file_operations.h"
#include "platform/file_services.h"
#include "platform/win32_errors.h"
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Reads errno, so it has to run before any cleanup call that may change it.
uint32_t fail(const char* path = nullptr) { return plat_win32_from_errno_at(errno, path); }

// Calls close once. Linux has released the descriptor even when close answers EINTR, so a second
// call could close a number another thread was just given; EINTR therefore counts as success.
int retry_close(int fd)
{
    int r = close(fd);
    return r != 0 && errno == EINTR ? 0 : r;
}

// Writes all of the bytes; false with errno.
bool write_all(int fd, const char* data, size_t n)
{
    // A write may take only part of the data: if 40000 of 65536 bytes go out, the next pass offers
    // the remaining 25536.
    while (n) {
        ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            // A write of 0 bytes sets no errno, so one is supplied for the caller's fail().
            if (w == 0)
                errno = ENOSPC;
            return false;
        }
        data += w;
        n -= size_t(w);
    }
    return true;
}

bool copy_bytes(int in, int out)
{
    static const size_t block = 64 * 1024;
    char* buffer = static_cast<char*>(malloc(block));
    if (!buffer) {
        errno = ENOMEM;
        return false;
    }
    bool ok = true;
    for (;;) {
        ssize_t r = read(in, buffer, block);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            ok = r == 0;
            break;
        }
        if (!write_all(out, buffer, size_t(r))) {
            ok = false;
            break;
        }
    }
    // The caller turns errno into its answer, so the value from the failed read or write is kept
    // across free.
    int saved = errno;
    free(buffer);
    errno = saved;
    return ok;
}

// "<directory of to>/.<base of to>.XXXXXX" for mkstemp; false when it does not fit.
bool temporary_beside(const char* to, char* out, size_t size)
{
    // The temporary shares the target's directory because rename cannot cross file systems.
    // "/d/a.txt" gives dir 3 and "/d/.a.txt.XXXXXX"; a bare "a.txt" gives dir 0 and
    // ".a.txt.XXXXXX".
    const char* slash = strrchr(to, '/');
    size_t dir = slash ? size_t(slash - to + 1) : 0;
    int n = snprintf(out, size, "%.*s.%s.XXXXXX", int(dir), to, to + dir);
    // snprintf answers the untruncated length, so n equal to size already means the last character
    // was lost.
    return n > 0 && size_t(n) < size;
}

bool is_optical(long type)
{
    return uint32_t(type) == 0x9660 || uint32_t(type) == 0x15013346;   // ISO 9660, UDF
}

} // namespace

uint32_t plat_file_remove(const char* path) { return unlink(path) == 0 ? win32_success : fail(path); }

uint32_t plat_file_rename(const char* from, const char* to)
{
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return win32_success;
    // EINVAL and ENOSYS can mean that the file system or kernel lacks the no-replace rename, so
    // the slower way is tried. Any other error, such as EEXIST, is final.
    if (errno != EINVAL && errno != ENOSYS)
        return fail(from);
    struct stat st;
    if (lstat(from, &st) != 0)
        return fail(from);
    if (S_ISDIR(st.st_mode)) {
        // No link for directories: refuse an existing target, then rename.
        if (lstat(to, &st) == 0)
            return win32_already_exists;
        return rename(from, to) == 0 ? win32_success : fail(from);
    }
    // link fails with EEXIST when the target name is taken, which keeps the rule that nothing is
    // replaced.
    if (link(from, to) != 0)
        return fail(to);
    // If the old name cannot be removed, the new one is withdrawn so the file does not keep both.
    // The code is taken first because unlink(to) may change errno.
    if (unlink(from) != 0) {
        uint32_t code = fail(from);
        unlink(to);
        return code;
    }
    return win32_success;
}

uint32_t plat_file_copy(const char* from, const char* to)
{
    int in = open(from, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (in < 0)
        return fail(from);
    struct stat source, target;
    uint32_t code = win32_success;
    if (fstat(in, &source) != 0)
        code = fail();
    else if (S_ISDIR(source.st_mode))
        code = win32_access_denied;
    else if (stat(to, &target) == 0 && target.st_dev == source.st_dev && target.st_ino == source.st_ino)
        code = win32_sharing_violation;
    else if (stat(to, &target) == 0 && S_ISDIR(target.st_mode))
        code = win32_access_denied;
    char temp[PATH_MAX];
    int out = -1;
    // From here each step runs only while code is still success, so the first failure is the one
    // answered.
    if (code == win32_success && !temporary_beside(to, temp, sizeof temp))
        code = win32_filename_too_long;
    if (code == win32_success && (out = mkostemp(temp, O_CLOEXEC)) < 0)
        code = fail(to);
    if (code == win32_success) {
        // mkostemp creates the file with mode 0600, so the source's bits are set explicitly;
        // fchmod is not subject to the umask.
        if (!copy_bytes(in, out) || fchmod(out, source.st_mode & 07777) != 0)
            code = fail();
        // close is the first operand, so the descriptor is released after a failed copy too. Its
        // result counts because some file systems report a delayed write error only here.
        if (retry_close(out) != 0 && code == win32_success)
            code = fail();
        if (code == win32_success && rename(temp, to) != 0)
            code = fail(to);
        // After a successful rename the temporary name is gone; on a failure it is removed and the
        // target has not been touched.
        if (code != win32_success)
            unlink(temp);
    }
    retry_close(in);
    return code;
}

uint32_t plat_dir_create(const char* path, uint32_t mode)
{
    return mkdir(path, mode_t(mode)) == 0 ? win32_success : fail(path);
}

uint32_t plat_dir_remove(const char* path) { return rmdir(path) == 0 ? win32_success : fail(path); }
uint32_t plat_dir_change(const char* path) { return chdir(path) == 0 ? win32_success : fail(path); }

uint32_t plat_dir_current(char* buffer, size_t size)
{
    if (getcwd(buffer, size))
        return win32_success;
    return errno == ERANGE ? plat_buffer_too_small : fail();
}

uint32_t plat_name_max(const char* directory)
{
    // pathconf answers -1 both for an error and for no limit; both become 255.
    long n = pathconf(directory && *directory ? directory : ".", _PC_NAME_MAX);
    return n > 0 ? uint32_t(n) : 255;
}

uint32_t plat_volume_space_query(const char* path, plat_volume_space* out)
{
    const char* p = path && *path ? path : ".";
    struct statvfs vs;
    struct statfs fs;
    if (statvfs(p, &vs) != 0 || statfs(p, &fs) != 0)
        return fail(path);
    plat_volume volume = {};
    // The answer is not checked: volume starts zeroed, so a failed query reads as not remote.
    plat_files_system.volume(p, &volume);   // its network test
    // The block counts are in units of f_frsize, with f_bsize standing in when that is 0. With a
    // unit of 4096, 2000000 blocks make 8192000000 bytes, which is why the products are 64-bit.
    uint64_t unit = vs.f_frsize ? vs.f_frsize : vs.f_bsize;
    out->free_bytes = uint64_t(vs.f_bfree) * unit;
    out->total_bytes = uint64_t(vs.f_blocks) * unit;
    out->caller_bytes = uint64_t(vs.f_bavail) * unit;
    out->volume_class = volume.remote                 ? plat_volume_remote
                        : is_optical(long(fs.f_type)) ? plat_volume_optical
                                                      : plat_volume_fixed;
    return win32_success;
}
