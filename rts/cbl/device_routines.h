// The call-by-number routines that tell a program the names under which
// the run-time knows its standard devices and files, each stored as a
// file name (the text and one space, 259 characters at most).
#pragma once
#include <stdint.h>
#include "tarnrun/export.h"

extern "C" {
// ":CI:", ":CO:" and the empty name into the three fields.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int _kQiD78E(char* input, char* output, char* error);
// By the function code: 0 whether the calling program's context marks a
// local pool (255, else 1 and 3), 2 and 3 the console names, 5 the current
// program's file, 7 whether the field names a standard input or output
// stream (the code becomes 255, else 0), 10 the run-time's error-message
// file, 11 and 12 the printers, 13 the console's error name. Any other code
// raises run-time error 165. Answers 0.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int _kQiD7A0(uint8_t* code, char* field);
}
