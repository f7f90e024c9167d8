// Pseudo-terminal pairs from posix_openpt.
#include "platform/pty.h"
#include "platform/win32_errors.h"
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

uint32_t plat_pty_open(plat_pty* pty)
{
    pty->control = -1;
    pty->path[0] = 0;
    int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return plat_win32_from_errno(errno);
    // The terminal side cannot be opened before unlockpt, so the path is handed out after it.
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, pty->path, sizeof pty->path) != 0) {
        // Kept here because close may change errno.
        int e = errno;
        close(fd);
        pty->path[0] = 0;
        return plat_win32_from_errno(e);
    }
    pty->control = fd;
    return win32_success;
}

void plat_pty_close(plat_pty* pty)
{
    if (pty->control >= 0)
        close(pty->control);
    // A second close then does nothing, instead of closing a number since given to another file.
    pty->control = -1;
}

bool plat_pty_is_exclusive(int fd)
{
    int on = 0;
    return ioctl(fd, TIOCGEXCL, &on) == 0 && on != 0;
}

bool plat_pty_is_raw(int fd)
{
    termios t;
    // Both flags must be off: a password prompt, with echo off but line input on, is not raw.
    return tcgetattr(fd, &t) == 0 && !(t.c_lflag & (ICANON | ECHO));
}

bool plat_pty_ignores_carrier(int fd)
{
    termios t;
    return tcgetattr(fd, &t) == 0 && (t.c_cflag & CLOCAL) && !(fcntl(fd, F_GETFL) & O_NONBLOCK);
}
