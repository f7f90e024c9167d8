// The device names that the device file system owns: nineteen rows, each
// with the device it opens, its access, its standard stream and its
// sharing, and the parse of a name into its row.
#pragma once
#include <stdint.h>

enum : uint32_t {
    dev_access_read = 1,
    dev_access_write = 2,
    dev_access_both = 3,
};

enum : uint32_t {
    dev_stream_input = 0,
    dev_stream_output = 1,
    dev_stream_error = 2,
    dev_stream_console = 3,   // the console row: an emulated console where no console opens
    dev_stream_none = 4660,
};

enum dev_sharing : uint32_t { dev_share_both, dev_share_write, dev_share_exclusive };

enum : uint32_t {
    dev_row_console = 5,
    dev_row_count = 19,
    dev_device_size = 8,      // a device name's buffer: "lpt9", "com9", "nul", "con" and the NUL
};

struct dev_row {
    const char* name;         // upper case; "n" stands for a digit
    const char* device;       // "nul", "con", "lptn" or "comn"
    uint32_t access;
    uint32_t stream;
    dev_sharing sharing;
};

extern const dev_row dev_rows[dev_row_count];

// The row of the name (length bytes, or up to its NUL for -1), or -1 when
// it is no device: one trailing ':' and one leading '\' or '/' are dropped,
// the rest (at most 6 characters) is compared in upper case, and a fourth
// character that is a digit matches the row's "n". With `device`, the
// device to open is stored there, the digit in place of its "n".
int dev_parse_name(const char* name, int length, char* device);
