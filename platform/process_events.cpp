/*
 * Gives a waiting thread descriptors to poll: an eventfd and a pidfd for a child's end both turn
 * readable, so plat_wait_either can wait on one of each. plat_event_fd_is_set asks the same of one
 * event without waiting. The caller owns these descriptors and hands them to plat_fd_close.
 */
#include "platform/process_events.h"
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

int plat_event_fd_create() { return eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

bool plat_event_fd_is_set(int fd)
{
    pollfd p = {fd, POLLIN, 0};
    int rc;
    do
        rc = poll(&p, 1, 0);
    while (rc < 0 && errno == EINTR);
    return rc == 1 && (p.revents & POLLIN);
}

void plat_fd_close(int fd)
{
    if (fd >= 0)
        close(fd);
}

int plat_child_end_fd(uint32_t pid)
{
#ifdef SYS_pidfd_open
    long fd = syscall(SYS_pidfd_open, pid_t(pid), 0);
    if (fd >= 0) {
        fcntl(int(fd), F_SETFD, FD_CLOEXEC);
        return int(fd);
    }
#else
    (void)pid;
#endif
    return -1;
}

int plat_wait_either(int first, int second)
{
    pollfd p[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
    for (;;) {
        int rc = poll(p, 2, -1);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            return plat_wait_error;
        // poll reports errors and hang-ups unasked. Were they not taken as an answer, the loop
        // would spin.
        if (p[0].revents & (POLLIN | POLLERR | POLLHUP))
            return plat_wait_first;
        if (p[1].revents & (POLLIN | POLLERR | POLLHUP))
            return plat_wait_second;
        // A closed descriptor gives POLLNVAL, which counts only when the other one is not ready.
        if ((p[0].revents | p[1].revents) & POLLNVAL)
            return plat_wait_error;
    }
}

int plat_file_create_private(const char* path)
{
    if (!path || !*path)
        return ENOENT;
    int fd;
    do
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    // The umask may only take bits away; the owner keeps read and write.
    int rc = fchmod(fd, 0600) == 0 ? 0 : errno;
    close(fd);
    return rc;
}

// On Linux the first thread's id equals the process id.
bool plat_thread_is_main() { return pid_t(syscall(SYS_gettid)) == getpid(); }

void plat_debug_break() { raise(SIGTRAP); }
