/*
 * Asks the kernel about processes, by a signal 0 that is checked but not delivered and by reading
 * /proc.
 */
#include "platform/process_info.h"
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

bool plat_process_gone(uint32_t pid)
{
    if (pid == 0 || pid > uint32_t(INT32_MAX))
        return true;
    // EPERM means that a process is there but may not be signalled, so it does not count as gone.
    return kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

uint32_t plat_process_parent_id() { return uint32_t(getppid()); }

int32_t plat_process_command_line(uint32_t pid, char* buffer, uint32_t size)
{
    if (pid == 0 || pid > uint32_t(INT32_MAX) || size > uint32_t(INT32_MAX))
        return -1;
    char path[40];
    snprintf(path, sizeof path, "/proc/%u/cmdline", unsigned(pid));
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    uint32_t got = 0;
    // A longer command line is cut at `size` bytes, and may then lack its closing NUL.
    while (got < size) {
        ssize_t n = read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return -1;
        }
        if (n == 0)
            break;
        got += uint32_t(n);
    }
    close(fd);
    return int32_t(got);
}
