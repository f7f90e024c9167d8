// Pseudo-terminals: a new pair, its controlling side and the path of the
// terminal side, for what needs a terminal that no user holds.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct plat_pty {
    int control;          // the controlling side's descriptor
    char path[64];        // the terminal side
};

// 0, or the Win32 code of the failure.
uint32_t plat_pty_open(plat_pty* pty);
void plat_pty_close(plat_pty* pty);
// Whether the terminal at the descriptor refuses further opens (TIOCEXCL).
bool plat_pty_is_exclusive(int fd);
// Whether the terminal at the descriptor is raw (no canonical input, no echo).
bool plat_pty_is_raw(int fd);
// The line ignores modem control (CLOCAL) and the descriptor blocks.
bool plat_pty_ignores_carrier(int fd);
