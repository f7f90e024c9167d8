// Name lists: a module hands the load table a list of its callable names
// and their addresses; each becomes an entry of one block, and the list is
// marked so that it is loaded once. Shut-down removes every such entry.
#pragma once
#include <stdint.h>
#include "loader/load_table.h"
#include "tarnrun/export.h"

extern "C" {
// The list: records of one flag byte, a 4-byte entry address and a
// terminated name, ended by a record with an empty name. A name drops one
// leading "_" and is cut at its last "@", then mapped and folded as lookups
// do. A blank flag byte gives flags 0x40010211, any other 0x40020211 with
// an extra word of -1. The list's first byte is then set to 0; a list
// whose first byte is 0 is not loaded again. Answers 0, or 105 when no
// memory is left.
TARNRUN_EXPORT int kQ_ld_load_ldnames(uint8_t* list);
// A critical section of its own for callers that prepare such lists.
TARNRUN_EXPORT void kQ_ld_load_ldnames_lock();
TARNRUN_EXPORT void kQ_ld_load_ldnames_unlock();
}

enum : uint32_t {
    ld_name_list_flags = 0x40010211,
    ld_name_list_flags_marked = 0x40020211,   // a flag byte other than a blank
    mem_key_name_list = 219,
};

// The operations of name-list entries (and, later, of entries made for a
// program's save area).
extern const ld_kind_ops ld_name_list_ops;

// Shut-down: every name-list entry leaves the table and its block is freed.
void ld_name_lists_tidy();
