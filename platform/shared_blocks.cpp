#include "platform/shared_blocks.h"
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int plat_block_create(const char* name, uint32_t size)
{
    if (!name)
        return -1;
    int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    // A descriptor among 0-2 (a host that closed its standard streams) would
    // be taken for a standard stream of the child.
    if (fd < 3) {
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        close(fd);
        if (moved < 0)
            return -1;
        fd = moved;
    }
    int rc;
    do
        rc = ftruncate(fd, off_t(size));
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void* plat_block_map(int descriptor, uint32_t size)
{
    if (descriptor < 0 || size == 0)
        return nullptr;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool plat_block_size(int descriptor, uint32_t* size)
{
    struct stat st;
    if (descriptor < 0 || fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        uint64_t(st.st_size) > UINT32_MAX)
        return false;
    *size = uint32_t(st.st_size);
    return true;
}

void plat_block_unmap(void* address, uint32_t size)
{
    if (address && size)
        munmap(address, size);
}

void plat_block_close(int descriptor)
{
    if (descriptor >= 0)
        close(descriptor);
}

bool plat_block_named(int descriptor, const char* name)
{
    if (descriptor < 0 || !name)
        return false;
    char link[64], target[300], expected[300];
    snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = 0;
    int m = snprintf(expected, sizeof expected, "/memfd:%s (deleted)", name);
    return m > 0 && size_t(m) < sizeof expected && strcmp(target, expected) == 0;
}
