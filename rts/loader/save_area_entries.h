// Load-table entries bound to a program's header: the name-list kind's
// operations that join an entry to the save areas (CANCEL, iterate over
// the program's names, bind, find or make, file name). An entry is bound
// when its `reserved` word holds the header; a bound entry carries 0x200.
#pragma once
#include <stdint.h>
#include "loader/load_table.h"
#include "tarnrun/program_record.h"

enum : uint32_t {
    ld_bound_to_program = 0x200,
    ld_bound_lookup = 0x11,          // the kinds a program's names are looked up with
    ld_program_entry_flags = 0x10211,
    mem_key_program_entry = 218,
};

inline gen_program_record* ld_bound_header(const ld_entry* e)
{
    return reinterpret_cast<gen_program_record*>(uintptr_t(e->reserved));
}

// Slot 2: 0 always; raises 177 for an active program that may not be chained.
int ld_bound_cancel(rt_thread_area* area, ld_entry* entry, uint32_t cancel_flags);
// Slot 4 for bound entries: the entries of the program's names, one per call.
ld_entry* ld_bound_iterate(rt_thread_area* area, ld_entry* entry, uint32_t next);
// Slot 5.
void ld_bound_bind(rt_thread_area* area, gen_program_record* header, ld_entry* entry);
// Slot 7: the entry of the header's first name, bound; or a new unlisted
// one bound to it (105 without memory).
ld_entry* ld_bound_find_or_make(rt_thread_area* area, gen_program_record* header);
// Slot 8: the bound program's file name, or null when the entry is not bound.
char* ld_bound_file_name(ld_entry* entry, char* buffer);
