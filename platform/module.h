// Module loading: dlopen/dlsym, and look-up by ordinal through a module's
// exported "tarnrun_ordinals" table (ELF has no ordinals of its own).
#pragma once
#include <stddef.h>
#include <stdint.h>

// Full path of the module that holds `address`: answers its length (0 when
// unknown) and writes it, with its NUL, only when it fits in `size` bytes.
size_t plat_module_path_of(const void* address, char* buffer, size_t size);
// Takes a reference on the module holding `address` that keeps it loaded
// until the process ends. Answers the module handle or null.
void* plat_module_pin(const void* address);
// Opens a module by absolute path (never searched for by bare name).
void* plat_module_open(const char* absolute_path);
void* plat_module_symbol(void* module, const char* name);
const void* plat_module_symbol_by_ordinal(void* module, uint32_t ordinal);
void plat_module_close(void* module);
const char* plat_module_error();
