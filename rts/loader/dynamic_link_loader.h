// Loading libraries for programs: the loader of the "so" and "dll" file
// types, the loaded-library locator (an export of a library already
// loaded), the operating-system locator (a library the dynamic loader
// finds), `_kQdllinit` and `_kQdllterm`, which libraries built for the
// run-time call when they are attached and detached, and
// `kQ_load_installf`.
#pragma once
#include <stdint.h>
#include "kernel/thread_data.h"
#include "loader/dynamic_link_modules.h"
#include "loader/file_types.h"
#include "loader/locator_chain.h"
#include "tarnrun/export.h"

enum : uint32_t {
    ld_loaded_locator_priority = 200,
    ld_loaded_locator_mask = 0x30023,
    ld_loaded_locator_kind = 4,
    ld_os_locator_priority = 600,
    ld_os_locator_mask = 0x10023,
    ld_os_locator_kind = 5,
    ld_run_unit_handler_priority = 300,
};

// Loads the library of a program: `file` is its path (an absolute path
// as it is; any other name the way the dynamic loader finds it; ".so" is
// added to a name without extension), `program` the program's name. In
// probe mode the library is only reported (status 6, kind 2). Answers the
// program's entry, or null with the outcome in the result: 211 for a
// library whose "_kQdllinfo" is not executable, 198 when the entry found
// is the one the request replaces.
ld_entry* ld_dll_load(rt_thread_area* area, const char* file, const char* program, ld_result* result);

// The loader of the "so" and "dll" file types (extension only).
ld_entry* ld_dll_filetype_loader(rt_thread_area* area, ld_search* search);
// The locators.
ld_entry* ld_loaded_library_locate(rt_thread_area* area, ld_name* name, uint32_t request, ld_result* result);
ld_entry* ld_os_library_locate(rt_thread_area* area, ld_name* name, uint32_t request, ld_result* result);

// A module for the late binder and kQ_load_installf: the handle of the
// library of that name, with its module record, loaded (and initialised)
// now when it is not. Null with the error when it does not load. `flags`
// are module flags for a new record.
void* ld_dll_module_load(const char* name, uint32_t flags, uint32_t* error);

extern "C" {
TARNRUN_EXPORT void _kQdllinit(void* module, uint32_t flags);
TARNRUN_EXPORT void _kQdllterm(void* module, uint32_t closing);
TARNRUN_EXPORT int kQ_load_installf(const char* module);
}

// The start steps: the module list with the run-time's own module and the
// loaded-library locator; the file types "so" and "dll" with the
// operating-system locator.
void ld_dll_modules_start();
void ld_dll_filetypes_start();
// Late in start-up: each library the run-time's own module needs (the
// platform's C runtime) is registered as a module, as kQ_load_installf
// registers one, so that its exports are found like those of any library
// loaded.
void ld_dll_runtime_modules_start();
// The rows of the file types alone.
void ld_dll_filetype_rows();
