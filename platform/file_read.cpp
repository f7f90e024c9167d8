/*
 * Opens a regular file and reads it whole or in ranges. After plat_file_open_read, the caller
 * either hands the descriptor to plat_file_read_close, which closes it even after a short read, or
 * calls plat_file_read_at as often as needed and ends with plat_file_close. Ranged reads use
 * pread64 and leave the file position alone.
 */
#include "platform/file_read.h"
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int plat_file_open_read(const char* path, int* descriptor, uint32_t* size)
{
    // Without O_NONBLOCK the open of a named pipe would wait for a writer;
    // reads of a regular file are not changed by it.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? plat_file_missing : plat_file_unreadable;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return plat_file_missing;
    }
    // The largest size accepted is 2147483647 bytes, so the narrowing to uint32_t below loses
    // nothing.
    if (st.st_size > 0x7fffffff) {
        close(fd);
        return plat_file_unreadable;
    }
    *descriptor = fd;
    *size = uint32_t(st.st_size);
    return plat_file_ok;
}

int plat_file_read_close(int descriptor, void* buffer, uint32_t size)
{
    uint32_t done = 0;
    while (done < size) {
        ssize_t n = read(descriptor, static_cast<char*>(buffer) + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A 0 here means the file ended before the expected size, for example because it shrank
        // after the open.
        if (n <= 0)
            break;
        done += uint32_t(n);
    }
    close(descriptor);
    return done == size ? plat_file_ok : plat_file_short;
}

uint32_t plat_file_read_at(int descriptor, uint64_t offset, void* buffer, uint32_t size)
{
    uint32_t done = 0;
    while (done < size) {
        ssize_t n = pread64(descriptor, static_cast<char*>(buffer) + done, size - done, off64_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += uint32_t(n);
    }
    return done;
}

void plat_file_close(int descriptor)
{
    close(descriptor);
}
