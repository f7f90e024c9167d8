// CBL_RESNAME and the kQ_GET* readers of the file handler's settings
// (declared in tarnrun/tarnrun.h), and what they share.
#pragma once
#include <stdint.h>

enum : uint8_t {
    resname_plain = 10,
    resname_device = 1,
    resname_driver_device = 9,
    resname_console_input = 2,
    resname_console_output = 3,
    resname_console_error = 4,
};

enum : uint32_t {
    resname_status_too_long = 0x394B,      // 9/075: a data or index name too long
    resname_status_console = 0x39B6,       // 9/182: a console name for a file that is not line sequential
};
