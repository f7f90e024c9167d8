// The routines programs CALL around the operating system: SYSTEM,
// CBL_FHINIT, the call-by-number routines this platform does not offer,
// and the run-time's tidy for a Java host.
#pragma once
#include <stdint.h>
#include "tarnrun/export.h"

enum : uint32_t { mem_key_system_command = 428 };

extern "C" {
// Runs a command. Called with a parameter description (a COBOL call), the
// first parameter is a field of its described length, trailing blanks
// dropped (empty: 1, nothing run); with more than two parameters the
// status is also stored, 2 bytes big-endian, into the second or, when the
// second is omitted, the third. Without one, a C string. Answers the
// command's status (1 when it cannot be copied).
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int SYSTEM(const char* command, uint8_t* second, uint8_t* third);
// Bit 0 of the calling program's file-handler flag word; 0.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_FHINIT(void);
// Each raises run-time error 164, naming its routine number.
[[noreturn]] TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void _kQiD784();
[[noreturn]] TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void _kQiD785();
[[noreturn]] TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void _kQiD786();
[[noreturn]] TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void _kQiD787();
[[noreturn]] TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void _kQiD788();
[[noreturn]] TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void _kQiD794();
[[noreturn]] TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void _kQiD795();
[[noreturn]] TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void _kQiD796();
[[noreturn]] TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void _kQiD797();
// cobtidy, for a Java host (the second is its native method).
TARNRUN_EXPORT int JNI_COB_TIDY(void);
TARNRUN_EXPORT int Java_com_harnwell_nativeruntime_RuntimeControl_jniWinRtCobTidy(void* environment, void* object);
}
