// A process's program through /proc, and the current directory.
#include "platform/process_paths.h"
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

bool plat_process_executable(uint32_t process_id, char* buffer, size_t size)
{
    char link[48];
    snprintf(link, sizeof link, "/proc/%u/exe", process_id);
    if (size == 0)
        return false;
    ssize_t n = readlink(link, buffer, size);
    if (n <= 0 || size_t(n) >= size)
        return false;
    buffer[n] = 0;
    return true;
}

bool plat_process_first_argument(char* buffer, size_t size)
{
    if (size == 0)
        return false;
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t n = read(fd, buffer, size);
    close(fd);
    if (n <= 0)
        return false;
    // The arguments are NUL-separated; the first must end within the buffer.
    return memchr(buffer, 0, size_t(n)) != nullptr && buffer[0] != 0;
}

bool plat_current_directory(char* buffer, size_t size)
{
    return size > 0 && getcwd(buffer, size) != nullptr;
}
