/*
 * Switches the terminal on descriptor 0 between its saved settings and raw mode, and writes to
 * descriptor 1. The save has to come before the first switch to raw, because the restore puts back
 * only what was saved and otherwise does nothing.
 */
#include "platform/terminal_mode.h"
#include <errno.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

const int in_fd = 0, out_fd = 1;
struct termios saved;
volatile sig_atomic_t have_saved;

}  // namespace

bool plat_term_is_console() { return isatty(in_fd) && isatty(out_fd); }

bool plat_term_save()
{
    if (have_saved)
        return true;
    if (tcgetattr(in_fd, &saved) != 0)
        return false;
    // Set only once tcgetattr has filled the record, so a restore from a signal handler does not
    // apply empty settings.
    have_saved = 1;
    return true;
}

bool plat_term_raw()
{
    struct termios mode;
    if (tcgetattr(in_fd, &mode) != 0)
        return false;
    cfmakeraw(&mode);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return tcsetattr(in_fd, TCSADRAIN, &mode) == 0;
}

void plat_term_restore()
{
    if (have_saved)
        tcsetattr(in_fd, TCSADRAIN, &saved);
}

bool plat_term_is_raw()
{
    struct termios mode;
    return tcgetattr(in_fd, &mode) == 0 && !(mode.c_lflag & (ICANON | ECHO));
}

bool plat_term_size(uint32_t* rows, uint32_t* columns)
{
    struct winsize size;
    if (ioctl(out_fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0)
        return false;
    *rows = size.ws_row;
    *columns = size.ws_col;
    return true;
}

int32_t plat_term_write(const void* bytes, size_t length)
{
    auto* p = static_cast<const char*>(bytes);
    size_t done = 0;
    // A short write goes on where it stopped: if 4 of 10 bytes are taken, the next call starts at
    // p + 4 with 6 to go.
    while (done < length) {
        ssize_t n = write(out_fd, p + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    return int32_t(done);
}
