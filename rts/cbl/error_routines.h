// Library routines of errors and exit procedures, called from COBOL.
#pragma once
#include <stdint.h>
#include "tarnrun/tarnrun.h"

// The routines themselves (CBL_ERROR_PROC, CBL_EXIT_PROC, CBL_RTS_ERROR,
// CBL_RUNTIME_ERROR, CBL_ERROR_API_REPORT, CBL_ABORT_RUN_UNIT) are declared
// in tarnrun/tarnrun.h.
typedef tarnrun_exit_proc_block cbl_exit_proc_block;

// The execution error that CBL_ERROR_API_REPORT raises for an API error code
// (1000-1017), or 0 for a code outside them.
int cbl_api_error_number(int code);
