// The late binder: the address of a routine of an optional module, which
// is loaded only when first needed. Modules it loads stay loaded until
// shut-down; the cells it hands out are cleared then, or when their
// module goes (ld_bind_cell_to_module).
#pragma once
#include <stdint.h>
#include "tarnrun/export.h"

// The binder's flags, the one vocabulary its callers use (_kQdynload maps
// its own flags onto these).
enum : uint32_t {
    ld_bind_program_library = 0x01,   // load the module as a program library (a module record, initialised)
    ld_bind_raise_symbol = 0x02,      // a symbol missing from the module once it is loaded raises 164 naming it
    ld_bind_raise_module = 0x04,      // a module that cannot be loaded raises 164 (or its loader error)
    ld_bind_run_unit_pending = 0x08,  // module flag 0x020
    ld_bind_shared = 0x10,            // module flag 0x040
    ld_bind_cell_to_module = 0x20,    // a module record, and the cell is cleared when the module goes (every cell is, at shut-down)
};

extern "C" {
// Looks the symbol up in every module the binder has loaded, passing over
// a hit at `own` (so a forwarder is never bound to itself); then, with a
// module name, loads that module and looks again. Answers the address, or
// null (after raising, as the flags ask). A found address is stored in
// `cell` when one is given.
TARNRUN_EXPORT void* ld_module_bind(const char* module, const char* symbol, const void* own, void** cell,
                                    uint32_t flags);
}

// The same for a support module of the table (support_modules.h): the
// name is qualified to the run-time's directory first. When that directory
// is unknown the module is not loaded: the answer is null, and with
// ld_bind_raise_module or ld_bind_raise_symbol the error is `missing_error`.
void* ld_support_bind(const char* module_file, const char* symbol, const void* own, void** cell, uint32_t flags,
                      int missing_error);

// Shut-down: the cells are cleared and the modules freed.
void ld_module_bind_tidy();
