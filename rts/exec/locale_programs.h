// The locale of programs compiled for national language support: read once
// at start-up, given to each such program when its data is initialised.
#pragma once
#include <stdint.h>
#include "tarnrun/program_record.h"

struct nls_locale_record {
    char currency[33];       // at most 32 characters
    char decimal_point;
    char thousands_separator;
    uint8_t failed;          // the locale could not be set
    uint8_t report_pending;  // the first NLS program still has to report it (error 40)
};
extern nls_locale_record nls_locale;

// The start-up step: sets the process locale from the environment and
// records its characters, or the failure.
void nls_locale_start();

// The same without raising: 0, or the error number to raise (40).
int nls_program_fill(gen_program_record* header);

extern "C" {
// For a program with flag 0x0020: the locale's characters and collating
// bounds into its header. After a failed locale the first such program
// raises 40 and the later ones keep their own characters.
void nls_program_init(gen_program_record* header);
}
