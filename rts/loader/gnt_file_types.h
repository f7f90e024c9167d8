// The file types of compiled code, registered at start-up: tagged and
// extension "gnt" files go to the generated-code loader, tagged and
// extension "int" files to the intermediate-code bridge.
#pragma once
#include "loader/file_types.h"

// The loader of the "gnt" rows: a file whose program is loaded already
// answers its main entry; any other is loaded (or listed).
ld_entry* gnt_file_loader(rt_thread_area* area, ld_search* search);
// The checker of the "gnt" row: the 28-byte header check.
int gnt_file_checker(rt_thread_area* area, ld_search* search);

// Start-up: the four rows. Shut-down: the calling thread's listed image
// (the registry frees the rows).
void gnt_compiled_code_start();
void gnt_compiled_code_tidy();
