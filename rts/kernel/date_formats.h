// The formatted forms of the current date and time that ACCEPT and
// CURRENT-DATE take, with the simulated clock (kernel/date_time_clock.h)
// applied.
#pragma once
#include <stdint.h>
#include "tarnrun/export.h"

enum : uint32_t {
    rt_date_utc = 0x100000,          // the time as UTC instead of local
    rt_date_form_limit = 22,         // the longest form (256) and its NUL
    rt_date_code_year_seconds = 257, // answers the year | the seconds << 16
    rt_date_code_iso = 258,          // not built: takes the path of unknown codes
    rt_date_code_day_ms = 259,       // answers the milliseconds since midnight
};

extern "C" {
// Writes the form that the low 16 bits of `code` select, as a NUL-ended
// text of at most rt_date_form_limit bytes, and answers 1. Codes 257 and 259
// write nothing and answer their value; an unknown code writes nothing
// and answers 1; a null buffer with a code that needs one answers 0, and
// so does a current time that cannot be converted.
TARNRUN_EXPORT uint32_t rt_date_format(uint32_t code, char* buffer);
}
