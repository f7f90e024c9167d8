// Library routines of errors and exit procedures, called from COBOL.
#pragma once
#include <stdint.h>
#include "tarnrun/export.h"

#pragma pack(push, 1)
// CBL_EXIT_PROC's parameter block.
struct cbl_exit_proc_block {
    void* procedure;
    uint8_t priority;
};
#pragma pack(pop)
static_assert(sizeof(cbl_exit_proc_block) == 5);


extern "C" {
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_ERROR_PROC(const uint8_t* install_flag, void* const* procedure);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_EXIT_PROC(const uint8_t* install_flag, cbl_exit_proc_block* block);
TARNRUN_EXPORT [[noreturn]] TARNRUN_CALLED_FROM_COBOL void CBL_RTS_ERROR(int flags, int error_number, const char* name, int message,
                                               void* message_file, ...);
TARNRUN_EXPORT [[noreturn]] TARNRUN_CALLED_FROM_COBOL void CBL_RUNTIME_ERROR(int flags, const char* text);
TARNRUN_EXPORT [[noreturn]] TARNRUN_CALLED_FROM_COBOL void CBL_ERROR_API_REPORT(int code, const char* routine_name, void* handle);
TARNRUN_EXPORT [[noreturn]] TARNRUN_CALLED_FROM_COBOL void CBL_ABORT_RUN_UNIT(uint32_t exit_code);
}

// The execution error that CBL_ERROR_API_REPORT raises for an API error code
// (1000-1017), or 0 for a code outside them.
int cbl_api_error_number(int code);
