// The module records of loaded libraries: one per library, in a list kept
// most-recently-used first, each with the load-table entries made from it,
// the callers' cells cleared when it goes, and its "_kQdllinfo" record.
// Every list change runs under the module lock; a change that also touches
// the load table takes the table's atomic bracket first, then the lock.
#pragma once
#include <stdint.h>
#include "kernel/thread_data.h"
#include "loader/dll_info.h"
#include "loader/load_result.h"
#include "loader/load_table.h"
#include "tarnrun/export.h"

struct ld_dll_entry;
struct ld_program;
struct ld_library_program;
struct ld_module_attached;

// A cell cleared when its module goes. Records the module makes (kind
// operation 10) are its own; a caller that manages its record (kind
// operation 11) keeps it alive until the module goes or it is withdrawn.
// The callback, when given, is called with the record once the cell is
// cleared; an answer of -1 is an internal fault.
struct ld_module_cell {
    ld_module_cell* next;
    void** cell;
    int (*callback)(ld_module_cell* record);
    void* argument;
    uint32_t managed;                   // 1 when the caller owns the record
};

// Module flags.
enum : uint32_t {
    ld_module_not_bound = 0x002,        // not searched by the late binder (the run-time's own)
    ld_module_init_pending = 0x004,
    ld_module_no_handle = 0x008,
    ld_module_owner_unsettled = 0x020,
    ld_module_shared = 0x040,           // no run-unit owner
    ld_module_referenced = 0x080,
    ld_module_unloading = 0x100,
    ld_module_binder_loaded = 0x400,    // loaded by the late binder, unloaded by its tidy
    ld_module_holds_reference = 0x800,  // the record holds a reference of the library
    ld_module_platform_runtime = 0x1000, // the platform's C runtime (start-up): no program code, its range not registered
    ld_module_own_flags = 0x023,
};

struct ld_module {
    ld_module* next;
    ld_module* prev;
    ld_dll_entry* entries;              // the load-table entries made from it
    ld_module_cell* cells;              // cleared when it goes
    ld_module_attached* programs;       // the programs attached to it
    ld_library_program* own_programs;   // its library's own programs (library_programs.h)
    ld_dllinfo* info;                   // null when it has none (or it is ignored)
    void* handle;
    uint32_t flags;
    uint32_t owner;                     // the scope key of the run unit that owns it, or 0
    uintptr_t code_start, code_end;     // a registered code range while loaded
    char path[ld_name_limit + 1];
};

// A load-table entry made from a module. `entry` is what the table holds;
// its `extra` word points back here. A module-bound entry (a placeholder
// of the entry table naming another module) answers `bound` once found.
struct ld_dll_entry {
    ld_entry entry;
    ld_dll_entry* next;                 // in the module's list
    ld_module* module;
    ld_program* program;                // the program that attached it, or null
    const char* bound_module;           // for module-bound entries: the module and the name as the library gave them
    const char* bound_symbol;
    void* bound_handle;                 // the module it names, once loaded for it
    ld_entry bound;
    char name[1];
};

enum : uint32_t {
    ld_dll_entry_flags = 0x10221,       // a program entry of a library
    ld_dll_bound_flags = 0x10265,       // a module-bound placeholder (0x44 with the program bits)
    ld_dll_kind_library = 2,
    ld_dll_kind_own = 3,
    ld_unload_free = 0x01,
    ld_unload_force = 0x02,
    ld_cancel_keep_module = 0x01,
    ld_line_init_pending = 1335,        // a record found still waiting for its initialisation
    ld_line_no_cell = 4303,             // a library's record without its module cell
    ld_line_cell_callback = 4328,       // a cell's callback answered -1
    ld_debugger_program_gone = 526,
    ld_attach_severity = 3,
};

// The operations of the entries made from modules.
extern const ld_kind_ops ld_dll_entry_ops;

// Whether the entry is one made from a module, and its record.
ld_dll_entry* ld_dll_entry_of(const ld_entry* entry);

// The module lock (recursive), for callers that join several steps.
void ld_modules_lock();
void ld_modules_unlock();

// The load table's atomic bracket with the module lock inside it, held for
// a scope: the order every path that changes both takes them in.
struct ld_table_and_modules_hold {
    ld_table_and_modules_hold();
    ~ld_table_and_modules_hold();
    ld_table_and_modules_hold(const ld_table_and_modules_hold&) = delete;
    ld_table_and_modules_hold& operator=(const ld_table_and_modules_hold&) = delete;
};

// Under the lock: the first record of the list (most recently used).
ld_module* ld_modules_first();
// Under the lock: whether the record is in the list.
bool ld_modules_has(const ld_module* module);
// Under the lock: the record of a handle, or null.
ld_module* ld_module_of_handle(void* handle);
// Under the lock: the record of the handle, made when there is none (the
// caller says by ld_module_holds_reference whether it holds a reference
// of the library; `created` says whether it is new). `info` is the
// library's valid record or null. Null when memory is short.
// `facts`, when given, are the library's file and code range, had before
// the lock was taken; without them they are asked for here.
struct ld_module_facts {
    char path[ld_name_limit + 1];
    uintptr_t code_start, code_end;
};
ld_module* ld_module_make(void* handle, ld_dllinfo* info, uint32_t flags, bool* created,
                          const ld_module_facts* facts = nullptr);
// The facts of a library, asked of the dynamic loader: with no lock held.
void ld_module_facts_of(void* handle, ld_module_facts* facts);
// Under the lock: the module's initialisation, once: the initialisation
// list, an entry for each entry of the entry table (in one batch), the
// module record in the library's cell. False with the result's status 2
// and error when the entries could not be made.
bool ld_module_initialise(rt_thread_area* area, ld_module* module, ld_result* result);
// The modules of the list (in list order, but those with any of the skip
// flags), each with a reference that keeps its library loaded, so that
// their symbols can be looked up with none of the run-time's locks held:
// the dynamic loader's lock may be held by a thread whose library's
// constructor waits for those locks. Taken with no lock held; null when
// there is none or memory is short. A handle found this way must be found
// again under the lock before anything is made of it.
struct ld_module_pins {
    uint32_t count;
    struct {
        void* handle;
        void* reference;    // null for the run-time's own module, which stays
    } at[1];
};
ld_module_pins* ld_modules_pin(uint32_t skip_flags);
// Drops the references (a library may be freed now) and the record.
void ld_modules_unpin(ld_module_pins* pins);
// Under the lock: moves the module to the front of the list.
void ld_module_touch(ld_module* module);
// The module's entry under the name for the address: the one it has, or a
// new one entered into the load table. Null with the result's status 2 and
// error when it cannot be entered.
ld_entry* ld_module_entry(rt_thread_area* area, ld_module* module, const char* name, void* address,
                          ld_result* result);
// Records a cell that is cleared when the module goes.
void ld_module_bind_cell(ld_module* module, void** cell);
// Under the lock: links a record the caller manages (once).
void ld_module_register_cell(ld_module* module, ld_module_cell* record);

// Kind operation 5: attaches a program that lists the symbols it needs
// (its header's entry names, the addresses it expects in its entry-address
// table when it has one) to the module that provides them, each symbol an
// entry of that module owned by the program. Kind operation 7: binds the
// listed symbols in the program's own module (the one that holds its
// header). Both answer the entry of the first symbol; a symbol that cannot
// be attached or bound raises its error ("(attaching symbol '%s')",
// "(binding symbol '%s')") naming the program. `entry` is not used.
ld_entry* ld_dll_attach_symbols(rt_thread_area* area, ld_program* program, ld_entry* entry);
ld_entry* ld_dll_bind_symbols(rt_thread_area* area, ld_program* program, ld_entry* entry);
// Kind operation 11: the entry's module takes a cell record its caller manages.
void ld_dll_register_cell(rt_thread_area* area, ld_entry* entry, ld_module_cell* record);
// Under the lock: the programs attached to a module are forgotten (the
// module goes).
void ld_module_forget_programs(ld_module* module);

// Unloads a module (ld_unload_* modes): its entries leave the load table,
// its cells are cleared, its termination list runs once, and with
// ld_unload_free the library is freed unless the process is closing. False
// when a program of the module is still in use and the unload is not forced.
bool ld_module_unload(ld_module* module, uint32_t mode);

// The end of a run unit: each module it owns either loses its owner (when
// programs of other modules still need it) or has its entries cancelled
// and is unloaded. Answers whether a module kept entries. Ready for the
// process callback list of run-unit ends.
bool ld_modules_run_unit_end(uint32_t run_unit);

// The symbol of the name, with the entry's module's variants and an
// optional prefix ("_kQinfo_" and the program's name).
extern "C" void* ld_entry_module_symbol(ld_entry* entry, const char* prefix, const char* name);
// The same in the library of a handle (the module's own symbols only).
void* ld_module_symbol_prefixed(void* handle, const char* prefix, const char* name);

// Start-up: the run-time's own module (flags 0x023), initialised.
// Shut-down: every module is unloaded (forced) and the list emptied.
void ld_modules_start();
void ld_modules_tidy();
// Unloads the modules the late binder loaded.
void ld_modules_binder_tidy();

// The trace event of a library freed (when "PGMLOAD" tracing is on at
// level 1): its file (null when unknown) and the reason.
enum : uint32_t {
    ld_trace_program_load = 0x10,
    ld_freed_module_gone = 0,
    ld_freed_not_executable = 1,
};
void ld_trace_library_freed(const char* path, uint32_t reason);

// Test aid: the number of module records.
uint32_t ld_module_count();
