// Device files over POSIX. A device is opened only when its path exists:
// nothing here creates a file where a device was asked for.
#include "platform/devices.h"
#include "platform/pipe_signal.h"
#include "platform/win32_errors.h"
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

uint32_t fail() { return errno == EBUSY ? uint32_t(plat_device_busy) : plat_win32_from_errno(errno); }

uint32_t sys_open(const char* path, uint32_t access, int* fd)
{
    int flags = O_NOCTTY | O_CLOEXEC;
    if ((access & 3) == 3)
        flags |= O_RDWR;
    else if (access & plat_device_write)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    // A serial line's open waits for its carrier unless it does not block:
    // a character device opens without blocking and then goes back to
    // blocking reads and writes (which the callers bound by poll).
    struct stat st;
    const bool character = ::stat(path, &st) == 0 && S_ISCHR(st.st_mode);
    if (character)
        flags |= O_NONBLOCK;
    int r;
    do
        r = ::open(path, flags);
    while (r < 0 && errno == EINTR);
    if (r < 0)
        return fail();
    if (character)
        fcntl(r, F_SETFL, fcntl(r, F_GETFL) & ~O_NONBLOCK);
    *fd = r;
    return win32_success;
}

uint32_t sys_close(int fd) { return ::close(fd) == 0 || errno == EINTR ? win32_success : fail(); }

uint32_t sys_kind(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return plat_device_kind_none;
    if (S_ISREG(st.st_mode))
        return plat_device_kind_file;
    return isatty(fd) ? plat_device_kind_terminal : plat_device_kind_other;
}

bool sys_exists(const char* path)
{
    struct stat st;
    return path && *path && ::stat(path, &st) == 0;
}

uint32_t sys_exclusive(int fd) { return ioctl(fd, TIOCEXCL) == 0 ? win32_success : fail(); }

uint32_t sys_raw(int fd)
{
    termios t;
    if (tcgetattr(fd, &t) != 0)
        return fail();
    speed_t in = cfgetispeed(&t), out = cfgetospeed(&t);
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;   // no modem control: a line without carrier neither hangs nor hangs up
    cfsetispeed(&t, in);
    cfsetospeed(&t, out);
    return tcsetattr(fd, TCSANOW, &t) == 0 ? win32_success : fail();
}

long long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000ll + ts.tv_nsec / 1000000;
}

// 1 ready, 0 the limit ran out, -1 failure (errno set).
int ready(int fd, short events, uint32_t limit_ms)
{
    if (!limit_ms)
        return 1;
    long long end = now_ms() + limit_ms;
    for (;;) {
        long long left = end - now_ms();
        if (left < 0)
            left = 0;
        pollfd p = {fd, events, 0};
        int r = poll(&p, 1, int(left));
        if (r > 0)
            return 1;
        if (r == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

uint32_t sys_read(int fd, void* buffer, uint32_t count, uint32_t* done, uint32_t limit_ms)
{
    *done = 0;
    int r = ready(fd, POLLIN, limit_ms);
    if (r <= 0)
        return r == 0 ? win32_success : fail();
    ssize_t n;
    do
        n = ::read(fd, buffer, count);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return fail();
    *done = uint32_t(n);
    return win32_success;
}

// A pipe without a reader answers the error, not the signal.
uint32_t sys_write(int fd, const void* buffer, uint32_t count, uint32_t* done, uint32_t limit_ms)
{
    *done = 0;
    int r = ready(fd, POLLOUT, limit_ms);
    if (r <= 0)
        return r == 0 ? uint32_t(plat_device_timed_out) : fail();
    plat_pipe_signal_held held;
    ssize_t n;
    do
        n = ::write(fd, buffer, count);
    while (n < 0 && errno == EINTR);
    uint32_t code = n < 0 ? fail() : win32_success;
    if (n < 0 && errno == EPIPE)
        held.pipe_broke();
    *done = n > 0 ? uint32_t(n) : 0;
    return code;
}

} // namespace

const plat_device_services plat_devices_system = {sys_open, sys_close, sys_kind, sys_exists,
                                                  sys_exclusive, sys_raw, sys_read, sys_write};
plat_device_services plat_devices = plat_devices_system;
