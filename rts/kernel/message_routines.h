// The library routines of application message files. Handles, numbers and
// lengths are big-endian, as COBOL programs hold them.
#pragma once
#include <stdint.h>
#include "tarnrun/tarnrun.h"

// The routines (CBL_NLS_OPEN_MSG_FILE, CBL_NLS_READ_MSG, CBL_NLS_GET_MSG,
// CBL_NLS_CLOSE_MSG_FILE) are declared in tarnrun/tarnrun.h.
typedef tarnrun_nls_get_parameters nls_get_parameters;
