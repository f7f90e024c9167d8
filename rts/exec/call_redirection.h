// CALL redirection: a locator (priority 400) that hands the names no
// earlier locator found to three programs an installation supplies:
// "_KQREDIR" decides whether a name is redirected and gives it a token,
// "_KQREDIR_CALL" takes its calls and "_KQREDIR_CANCEL" its CANCEL. When
// any of the three cannot be found, redirection is off for the process.
#pragma once
#include <stdint.h>
#include "kernel/thread_data.h"
#include "loader/load_table.h"
#include "loader/parsed_names.h"

enum : uint32_t {
    xe_redirect_priority = 400,
    xe_redirect_kind = 9,
    xe_redirect_entry_flags = 0x80010102,   // entered through its handler
    mem_key_redirect_entry = 329,
};

// A redirected name's entry: the load-table entry, its token and its name.
struct xe_redirect_entry {
    ld_entry entry;
    uint32_t token;
    char name[ld_name_limit + 1];
    char qualifier[ld_name_limit + 1];
};

// The redirector's locate routine.
ld_entry* xe_redirect_locate(rt_thread_area* area, ld_name* name, uint32_t request, ld_result* result);
// Start-up: the programs are looked for afresh at the first use, and the
// locator is registered unless the tunable no_kqredir is set.
void xe_redirect_start();
// 1 while redirection may still be used, 0 once it is off.
int xe_redirect_available();
