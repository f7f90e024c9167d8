// CANCEL by name: CBL_CANCEL and cobcancel find the program in the load
// table and call the cancel of its kind with a mode word; CBL_CANCEL can
// also cancel the programs of the save-area chain.
#pragma once
#include <stdint.h>
#include "kernel/thread_data.h"
#include "tarnrun/export.h"

enum : uint32_t {
    cancel_suppressed = 0x400,          // thread flag: the area cancels nothing
    cancel_lookup_programs = 1024,
    cancel_requires_mark = 0x200,       // the entry's flag cobcancel asks for
    cancel_flags_reserved = 0x3FFFFFE0, // bits 5-29
    cancel_flag_chain = 0x80000000,
    cancel_flag_chain_marked = 0x40000000,
    cancel_bad_parameter = 1009,
};

// The mode word CBL_CANCEL's flags give: 0 with bit 0, else 4 with bit 3,
// else 2; bit 2 adds 0x21, bit 4 adds 0x100.
uint32_t cancel_mode_of_flags(uint32_t flags);
// cobcancel's mode from the tunable default_cancel_mode: 1 gives 2, 2 gives 4, else 0.
uint32_t cancel_default_mode();

extern "C" {
// Cancels the named program (space- or NUL-terminated; at most 259
// characters are looked at) through its kind's cancel, under the load
// table's atomic bracket. With `require_mark` only an entry with flag 0x200.
void cancel_program(rt_thread_area* area, const char* name, uint32_t mode, uint32_t lookup_option, int require_mark);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_CANCEL(uint32_t flags, const char* name);
TARNRUN_EXPORT void cobcancel(const char* name);
}
