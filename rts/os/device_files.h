// The device file system: the console, the standard streams, the null
// device, printers and serial ports under their device names (os/
// device_names.h), registered on the chain with priority 31. Console
// input and output go through two routine words of the screen layer,
// under the screen lock; until they are filled the console reads and
// writes its own descriptor, or the standard input and output.
#pragma once
#include <stdint.h>
#include "os/file_system.h"
#include "platform/lock.h"

enum : uint32_t {
    os_dev_priority = 31,
    os_dev_flags = fs_system_file_system | fs_last,
    os_dev_console_number_value = 100,
    os_dev_time_limit_ms = 30000,   // com reads and lpt writes
};

// Where the devices are: one table, internal, that tests point at a pty or
// at descriptors of their own.
struct os_device_paths {
    const char* null_device;    // "nul"
    const char* console;        // "con"
    const char* printer[9];     // "lpt1" ... "lpt9"
    const char* serial[9];      // "com1" ... "com9"
    int standard[3];            // the standard input, output and error descriptors
};
extern const os_device_paths os_dev_paths_system;
extern os_device_paths os_dev_paths;

// The console's line read and tty write of the screen layer (exported by
// ordinals 752 and 753 there): the line without its end, or a negative
// value at the end of input; the bytes written. The caller holds the
// screen lock. Null until the screen layer fills them.
extern int32_t (*os_console_read_line)(void* area, char* buffer, uint32_t count);
extern int32_t (*os_console_tty_write)(void* area, const char* text, uint32_t length);

// What the console needs of the kernel: the calling thread's area and
// its screen lock. Null words: no area, the default screen's lock.
struct os_dev_hooks {
    void* (*console_area)();
    plat_lock* (*console_lock)(void* area);
};
extern os_dev_hooks os_dev_needs;

enum : uint32_t {
    dev_flag_fixed = 0x01,          // not positionable
    dev_flag_input = 0x02,
    dev_flag_output = 0x04,
    dev_flag_error = 0x06,
    dev_flag_streams = 0x06,
    dev_flag_emulated = 0x08,
};

enum : uint32_t {
    dev_kind_unknown = 0,
    dev_kind_disk = 1,
    dev_kind_console = 2,
    dev_kind_other = 3,             // a pipe or another character device
};

// An open device: the record's 36 bytes, then the wait limits.
struct dev_file {
    fs_open_file head;              // mount handle and last status
    uint32_t flags;                 // dev_flag_*
    uint32_t stream;                // 0-2, the console number, or 4660
    uint32_t mode;                  // the caller's open mode
    int32_t handle;                 // the descriptor, or -1
    uint32_t kind;                  // dev_kind_*
    uint32_t type_error;            // the Win32 code of a failed kind query
    uint32_t read_limit_ms;         // 0: none
    uint32_t write_limit_ms;
};
static_assert(sizeof(dev_file) == 44);

extern const fs_record os_dev_record;

// 0 until the first emulated console opens, then 100 for the process.
uint32_t os_dev_console_number();
