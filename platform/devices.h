// Character devices by path: opening a device (never creating one), what a
// descriptor is (a regular file, a terminal or another device), exclusive
// use of a terminal line, a serial line made raw at its speed, and reads and
// writes bounded by a wait. Every routine answers a Win32 error code
// (platform/win32_errors.h), 0 for success.
#pragma once
#include <stdint.h>

enum : uint32_t {
    plat_device_read = 0x1,
    plat_device_write = 0x2,
    plat_device_busy = 231,          // the device is in use (EBUSY)
    plat_device_timed_out = 1460,    // a bounded wait ran out
};

enum : uint32_t {
    plat_device_kind_none = 0,       // the descriptor cannot be examined
    plat_device_kind_file = 1,       // a regular file
    plat_device_kind_terminal = 2,   // isatty
    plat_device_kind_other = 3,      // a pipe, socket or another character device
};

struct plat_device_services {
    // An existing path only, without becoming its controlling terminal.
    uint32_t (*open)(const char* path, uint32_t access, int* fd);
    uint32_t (*close)(int fd);
    uint32_t (*kind)(int fd);
    bool (*exists)(const char* path);
    // TIOCEXCL: further opens of the line fail with EBUSY.
    uint32_t (*make_exclusive)(int fd);
    // cfmakeraw, keeping the line's speed.
    uint32_t (*make_raw)(int fd);
    // One read; with a limit (ms, 0 for none) that runs out first, 0 bytes.
    uint32_t (*read)(int fd, void* buffer, uint32_t count, uint32_t* done, uint32_t limit_ms);
    // One write; a pipe without a reader answers 109 and the signal it
    // raises is blocked and consumed. With a limit that runs out first, 1460.
    uint32_t (*write)(int fd, const void* buffer, uint32_t count, uint32_t* done, uint32_t limit_ms);
};

extern const plat_device_services plat_devices_system;
extern plat_device_services plat_devices;
