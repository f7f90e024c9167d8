// The library routines of application message files. Handles, numbers and
// lengths are big-endian, as COBOL programs hold them.
#pragma once
#include <stdint.h>
#include "tarnrun/export.h"


// The parameter block of CBL_NLS_GET_MSG.
struct nls_get_parameters {
    uint8_t set[2];
    uint8_t message[2];
    uint8_t buffer_length[2];
    uint8_t returned_length[2];   // written
    uint8_t flags[2];             // bit 0: use the inserts
};
static_assert(sizeof(nls_get_parameters) == 10);

extern "C" {
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_NLS_OPEN_MSG_FILE(const char* file_name, const uint8_t* name_length,
                                                   uint8_t* handle);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_NLS_READ_MSG(const uint8_t* handle, const uint8_t* numbers, uint8_t* buffer,
                                              const uint8_t* inserts);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_NLS_GET_MSG(const char* file_name, const char* directory, const char* extension,
                                             nls_get_parameters* parameters, char* buffer, const uint8_t* inserts);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_NLS_CLOSE_MSG_FILE(const uint8_t* handle);
}
