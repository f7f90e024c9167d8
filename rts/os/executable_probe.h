// What kind of executable file a path names: PE images and dump files, and
// this system's ELF programs, shared objects and core files.
#pragma once
#include <stdint.h>

enum os_exe_kind : int32_t {
    os_exe_program = 2,
    os_exe_library = 3,
    os_exe_dump = 4,
};

enum os_exe_error : int32_t {
    os_exe_unreadable = -1,       // the file cannot be opened
    os_exe_not_image = -2,        // no image header, or a damaged one
    os_exe_other_kind = -3,       // os_exe_check only: a sound image of another kind
    os_exe_wrong_machine = -4,    // not i386 (or x86-64 with os_exe_accept_64)
    os_exe_managed = -5,          // a managed image that is not accepted
};

enum os_exe_flags : uint32_t {
    os_exe_accept_64 = 0x1,             // accept 64-bit images and store the bitness
    os_exe_report_windowed = 0x4000000, // store whether the image is a windowed program
    os_exe_accept_managed = 0x8000000,  // accept managed images that are not libraries
};

// The kind of the file, or -1 for any failure. `bitness` is written only
// with os_exe_accept_64, `windowed` (1 or 0) only with os_exe_report_windowed;
// either may be null.
int32_t os_exe_probe(uint32_t flags, const char* path, uint32_t* bitness, uint32_t* windowed);
// 0 when the file is of the `expected` kind, -3 for a sound image of another
// kind, else the negative error of the probe.
int32_t os_exe_check(uint32_t flags, const char* path, int32_t expected, uint32_t* bitness, uint32_t* windowed);
