// Finding a file along the directories of "COBDIR".
#pragma once

enum : unsigned { mem_key_cobdir_path = 442 };

// Looks for `name` in each directory of "COBDIR" (a ";" list; empty
// elements are skipped) and answers a copy of the first path that names a
// plain file (memory key 442, freed with mem_free_core), or null.
char* rt_cobdir_find_file(const char* name);
