// Run units started as processes: CBL_EXEC_RUN_UNIT, CBL_CULL_RUN_UNITS and
// CBL_YIELD_RUN_UNIT (declared in tarnrun/tarnrun.h).
#pragma once
#include <stdint.h>
#include "rts_error_numbers.h"
#include "tarnrun/tarnrun.h"

enum : uint32_t {
    mem_key_run_unit_work = 398,    // the work buffer: the found path, then the command line
    run_unit_path_room = 260,       // the found path's part of it, with its NUL
    run_unit_wait = 0x01,           // CBL_EXEC_RUN_UNIT: wait and answer the exit code
    run_unit_empty_line = rts_error_bad_argument,                   // 181
    run_unit_nothing_found = rts_error_thread_storage_unavailable,  // 198
};

// The launcher that runs a COBOL program named on its command line. Its
// windowed form serves windowed applications only, which this system has not.
#define RUN_UNIT_LAUNCHER "rulaunch"
