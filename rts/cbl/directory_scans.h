// Directory scans: CBL_DIR_SCAN_START, _READ and _END (declared in
// tarnrun/tarnrun.h), the plain-name reader other routines use, and the
// scan list's start and end.
#pragma once
#include <stddef.h>
#include <stdint.h>

// An entry filled by CBL_DIR_SCAN_READ, native byte order.
#pragma pack(push, 1)
struct dir_scan_entry {
    uint32_t attributes;      // bits 0-1 kind (1 file, 2 directory), 2 kind 0, 3 always, 4 writable or hidden
    uint32_t year;            // counted from 1900
    uint16_t month;           // counted from 0
    uint16_t day, hour, minute, second;
    uint16_t zero;
    uint8_t further;          // 0
    uint64_t size;            // 0 when the scan returns names only
    uint16_t name_length;     // in: the length of the name field
    char name[1];             // space-padded to name_length
};
#pragma pack(pop)
static_assert(offsetof(dir_scan_entry, year) == 4 && offsetof(dir_scan_entry, month) == 8);
static_assert(offsetof(dir_scan_entry, zero) == 18 && offsetof(dir_scan_entry, further) == 20);
static_assert(offsetof(dir_scan_entry, size) == 21 && offsetof(dir_scan_entry, name_length) == 29);
static_assert(offsetof(dir_scan_entry, name) == 31);

enum : int {
    dir_scan_ok = 0,
    dir_scan_failed = 1,      // START: no scan could be opened
    dir_scan_unknown = 2,     // END: not an open scan
    dir_scan_no_more = 3,     // READ: no more entries
    dir_scan_refused = 127,   // READ: not an open scan, or the iterator failed
};

enum : uint32_t { mem_key_dir_scan = 254 };

// The next name of the scan into a plain buffer of `size` bytes
// (NUL-terminated, cut to fit): 0, 3 or 127 as CBL_DIR_SCAN_READ.
int dir_scan_read_name(void* handle, char* buffer, size_t size);

// Start-up and shut-down steps: the scan list, and every scan still open
// ended with it.
void dir_scan_list_start();
void dir_scan_list_end();
// Test aid: the scans open now.
uint32_t dir_scan_count();
