// Module loading: dlopen/dlsym, and look-up by ordinal through a module's
// exported "tarnrun_ordinals" table (ELF has no ordinals of its own).
#pragma once
#include <stddef.h>
#include <stdint.h>

// Full path of the module that holds `address`: answers its length (0 when
// unknown) and writes it, with its NUL, only when it fits in `size` bytes.
size_t plat_module_path_of(const void* address, char* buffer, size_t size);
// The address the module that holds `address` is loaded at, or 0 when no
// loaded module holds it.
uintptr_t plat_module_base_of(const void* address);
// Takes a reference on the module holding `address` that keeps it loaded
// until the process ends. Answers the module handle or null.
void* plat_module_pin(const void* address);
// Opens a module by absolute path (never searched for by bare name).
void* plat_module_open(const char* absolute_path);
// Opens a module the way the dynamic loader finds it: a bare name is
// searched along its path. Only for names a user or host gives (the
// operating-system locator, cobdlload, kQ_load_installf); the library's
// own support modules go through plat_module_open.
void* plat_module_open_searched(const char* name);
// A reference of a module that is loaded already, by its absolute path;
// null when it is not loaded (nothing is loaded then). plat_module_close
// drops the reference.
void* plat_module_open_loaded(const char* absolute_path);
// The handle of the already loaded module that holds `address`, without
// loading anything or keeping a reference; null when none holds it.
void* plat_module_handle_of(const void* address);
// Finds the file of that name where the dynamic loader would look for it:
// the path itself when it has a "/", else each directory of LD_LIBRARY_PATH
// and the system library directories. Writes the path found (when `path`
// is given and it fits in `size` bytes) and answers whether there is one.
bool plat_module_file_find(const char* name, char* path, size_t size);
// The extent of a loaded module's executable segments: from the lowest
// start to the highest end. False when the module has none.
bool plat_module_code_range(void* module, uintptr_t* start, uintptr_t* end);
// The name of the index-th library the module names as needed (its
// DT_NEEDED entries, in order): answers its length (0 past the last) and
// writes it, with its NUL, only when it fits in `size` bytes.
size_t plat_module_needed(void* module, uint32_t index, char* buffer, size_t size);
void* plat_module_symbol(void* module, const char* name);
// The symbol only when the module itself defines it (a plain look-up also
// finds the names of the libraries the module depends on).
void* plat_module_own_symbol(void* module, const char* name);
// The full path of a loaded module's file: answers its length (0 when
// unknown) and writes it, with its NUL, only when it fits in `size` bytes.
size_t plat_module_file_name(void* module, char* buffer, size_t size);
const void* plat_module_symbol_by_ordinal(void* module, uint32_t ordinal);
void plat_module_close(void* module);
const char* plat_module_error();
// The main program's handle (the executable), kept for the life of the process.
void* plat_module_main();
