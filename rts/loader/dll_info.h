// The "_kQdllinfo" record that libraries built for the run-time export,
// its validity, its initialisation and termination lists, and the lookup
// of a program's entry in a library under the name's variants.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct ld_dllinfo {
    uint32_t version;            // 0x01000000-0x01FFFFFF with bit 0 clear; the flags below
    uint32_t reserved;
    uint32_t share_query;        // handed to the run-unit layer's sharing decision
    void (**init_list)();        // null-terminated
    void (**term_list)();        // null-terminated
    const uint32_t* main_entry;  // its word 2 points to the main entry's name
    const void* const* entries;  // null-terminated list of entry descriptors
    void** module_cell;          // the run-time stores the module record here (0 at unload)
};
static_assert(sizeof(ld_dllinfo) == 32);
static_assert(offsetof(ld_dllinfo, share_query) == 8 && offsetof(ld_dllinfo, init_list) == 12 &&
              offsetof(ld_dllinfo, term_list) == 16 && offsetof(ld_dllinfo, main_entry) == 20 &&
              offsetof(ld_dllinfo, entries) == 24 && offsetof(ld_dllinfo, module_cell) == 28);

// An entry of the record's entry table.
struct ld_dll_entry_descriptor {
    uint32_t flags;        // 0x100: an internal name; containing 0x44: a program entry with its data
    uint32_t reserved;
    const char* name;
    const void* address;
    const void* data;      // for program entries, the name of the module that holds the entry
};
static_assert(sizeof(ld_dll_entry_descriptor) == 20);
static_assert(offsetof(ld_dll_entry_descriptor, name) == 8 && offsetof(ld_dll_entry_descriptor, address) == 12 &&
              offsetof(ld_dll_entry_descriptor, data) == 16);

// The run-time's own record, generated from the export table.
extern "C" ld_dllinfo _kQdllinfo;

enum : uint32_t {
    ld_dllinfo_ignored = 0x00800000,
    ld_dllinfo_shared = 0x00080000,
    ld_dllinfo_init_ran = 0x00100000,
    ld_dllinfo_term_ran = 0x00200000,
    ld_dllinfo_entries_registered = 0x00400000,
};

enum ld_dllinfo_state { ld_dllinfo_valid, ld_dllinfo_absent, ld_dllinfo_not_executable };

// A null record and one marked ignored count as absent; a version outside
// the valid range or with bit 0 set makes the library not executable (211).
ld_dllinfo_state ld_dllinfo_check(const ld_dllinfo* info);
// Runs the initialisation list once (bit 0x00100000) and stores the module
// record in the library's cell; false when the cell is missing.
bool ld_dllinfo_initialise(ld_dllinfo* info, void* module_record);
// Runs the termination list once (bit 0x00200000) and clears the cell.
void ld_dllinfo_terminate(ld_dllinfo* info);

// Looks a program's entry up in a module: the name (folded unless names are
// case sensitive, and converted by the entry-name mapping when it is on),
// then its upper and lower case forms; when none is exported and the name
// has 31 characters or more, the same forms cut to 30. Answers the address
// or null; `found_name` (at least 260 bytes, may be null) gets the form
// that was found. Only names the module itself defines count.
void* ld_module_symbol_variants(void* module, const char* name, char* found_name);
