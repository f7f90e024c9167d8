// Forwarders to the routines that the dynamic-link library support
// registers: a library's check, initialisation and termination.
#pragma once
#include "tarnrun/export.h"

struct ld_dynlnk_routines {
    void* (*lib_check)(void* value);
    void* (*lib_init)(void* data, void* value);
    int (*lib_term)(void* data, void* value);
    void* deinit_value;   // the value of the last kQ_ld_dynlnk_lib_deinit
};
// Filled by the dynamic-link library support; null routines are absent.
extern ld_dynlnk_routines ld_dynlnk;

extern "C" {
// The check routine's answer, or null when none is registered.
TARNRUN_EXPORT void* kQ_ld_dynlnk_lib_check(void* value);
// The initialisation routine's answer, or null.
TARNRUN_EXPORT void* kQ_ld_dynlnk_lib_init(void* data, void* value);
// Keeps the value and answers the termination routine's answer for both (0 when none).
TARNRUN_EXPORT int kQ_ld_dynlnk_lib_deinit(void* data, void* value);
// The termination routine with value 0 (0 when none).
TARNRUN_EXPORT int kQ_ld_dynlnk_lib_term(void* data);
// Both answer 1.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int kQ_ld_dynlnk_check_active();
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int PC_TEST_PRINTER();
}
