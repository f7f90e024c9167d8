// The COBOL programs of a library: each program entry of a module whose
// library exports the program's header ("_kQinfo_" and the entry's name)
// belongs to that program, which is registered with the save-area layer
// and has its hooks 1 run once, when the library is attached (loaded for a
// program, or by its own `_kQdllinit`). The program goes with the module:
// its hooks 3 run, the save-area layer releases it, its memory and words
// are freed.
#pragma once
#include "kernel/thread_data.h"
#include "loader/program_hooks.h"

struct ld_library_program {
    ld_program program;               // what kind operation 6 of its entries answers
    ld_library_program* next;         // in the module's list
};

// With no lock held: the programs of the entries of the library's module
// that belong to none yet. Answers 0, or the run-time error number of a
// registration that failed (105 when memory is short).
int ld_library_programs_attach(rt_thread_area* area, void* handle);

// With no lock held, after their module went: the programs it had.
void ld_library_programs_release(ld_library_program* programs);
