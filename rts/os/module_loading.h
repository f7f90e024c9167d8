// Loading modules: qualifying a support module's name with the run-time's
// directory, loading a library, binding names and ordinals, and finding
// the module that holds an address. Support modules are only ever loaded
// by the absolute path that os_module_qualify makes.
#pragma once
#include <stddef.h>
#include <stdint.h>

// What a failed load leaves for the loader's result record.
struct os_load_report {
    uint32_t status;   // 2 when the library exists but does not load
    uint32_t error;    // 174 then
    char name[260];    // the module's name, cut to 259 characters
};

// What module loading takes from the layer above, which fills it from its
// constructor: the trace of a library that does not load (the cause, its
// name, the dynamic loader's text or null). Null: nothing is traced.
struct os_module_hooks {
    void (*load_failed)(uint32_t cause, const char* name, const char* text);
};
extern os_module_hooks os_module_needs;
enum : uint32_t {
    os_module_dependency_missing = 8,   // with a report: the file exists, a library it needs does not
    os_module_not_loaded = 12,          // without a report: it did not load
};

// The run-time's directory joined with the name's base name and extension
// (".so" when it has none), in the calling thread's qualified-name buffer,
// which stays until the thread's next call. Null when the run-time's
// directory is unknown: such a module is not loaded at all. Raises 105
// when the buffer cannot grow.
const char* os_module_qualify(const char* name);

// Loads a library: an absolute path as it is, any other name the way the
// dynamic loader searches for it. Answers 1 and the handle, or 0. With a
// report, a library that exists but does not load (a library it needs is
// missing, or it is no library) gets status 2, error 174 and its name, and
// is traced (os_module_dependency_missing); one that does not exist is the
// search's plain miss and is not. Without a report every failure is traced
// (os_module_not_loaded).
int os_load_module(const char* name, void** module, os_load_report* report);
// Loads a support module by absolute path only.
int os_load_module_absolute(const char* path, void** module, os_load_report* report);
void os_free_module(void* module);

// The address of a name in a module, or null. The blocked names
// ("DllOleLoadClasses", "system", in any case) are never bound in a module
// other than the run-time's own.
void* os_get_proc_address(void* module, const char* name);
// The same, only for a name the module itself defines (not one of a
// library it depends on).
void* os_get_module_symbol(void* module, const char* name);
// The full path of a loaded module's file (at most 259 characters and a
// NUL, in `file_name`); false when it cannot be had.
bool os_module_file_name(void* module, char* file_name, size_t size);
// The address of an ordinal, through the module's "tarnrun_ordinals" table;
// null when it has none or the ordinal is not in it.
void* os_get_proc_by_ordinal(void* module, uint32_t ordinal);

// The module that holds an address. Mode 0 stores its file name (at most
// 259 characters and a NUL, in `file_name`) and the module in
// *module_with_name; mode 1 stores only the module, in *module_only.
// Answers 0, -1 when the address or the file name cannot be queried, 181
// for another mode.
int os_module_path(int mode, const void* address, char* file_name, void** module_with_name, void** module_only);

// The module of the run-time itself (the library, or the program it is linked into).
void* os_own_module();

// Shut-down and thread detach: the calling thread's qualified-name buffer is freed.
void os_module_loading_tidy();
