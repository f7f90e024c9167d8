// The registry of loadable file types: each with the way it is recognised
// (extension only, a tagged header, a signature, or its checker on the
// tags or the header bytes), its extension, its checker, its loader, its
// priority and the kind a probe reports. The program search tries the
// types in ascending priority; the loaders of other components register
// their types here at start-up, by the rows of the table below.
#pragma once
#include <stdint.h>
#include "kernel/thread_data.h"
#include "loader/load_result.h"
#include "loader/load_table.h"
#include "loader/parsed_names.h"
#include "os/file_system.h"
#include "tarnrun/export.h"

// How a type is recognised.
enum : uint32_t {
    ld_type_tagged = 0x001,           // bytes 0-3 are 00 4D 52 4E, bytes 4-7 equal tag2
    ld_type_signature = 0x002,        // bytes 0-3 equal tag1, bytes 4-7 tag2 (big-endian words)
    ld_type_checked_tags = 0x040,     // the checker decides from tag1 and tag2
    ld_type_checked_header = 0x080,   // the checker decides from the first tag2 bytes (at most 32)
    ld_type_extension_only = 0x200,   // the file is not opened: its existence is enough
};

enum : uint32_t {
    ld_tag_tagged = 0x004D524E,       // bytes 0-3 of a tagged file
    ld_header_bytes = 32,
};

// The kinds a probe reports.
enum : uint32_t {
    ld_kind_dynamic_library = 2,
    ld_kind_generated_code = 4,
    ld_kind_intermediate_code = 5,
    ld_kind_mainframe_dialect = 6,
    ld_kind_program_library = 7,
};

// One search, on the searcher's stack. A loader and a checker read the
// file through `directory`'s file system (the file is open for reading
// unless the type is extension-only) and the path in result->name.
struct ld_search {
    fs_mount* directory;          // the handle of the directory being tried
    fs_open_file* file;           // null for an extension-only type
    ld_result* result;
    const ld_name* name;
    fs_info attributes;           // the file's, as its file system gave them
    uint32_t type_flags;          // of the type being tried
    uint32_t tag1;                // bytes 0-3, big-endian
    uint32_t tag2;                // bytes 4-7, big-endian
    uint16_t version;             // bytes 8-9, big-endian
    uint8_t header[ld_header_bytes];
    uint32_t candidate;           // the position in the candidate extensions
};

// A checker answers nonzero to accept the file. It reads what its class
// gives it from the search state: the version word (tagged types), the
// two tags, or the header bytes. It may record an error in the result
// instead (status 2 ends the search; an error without status lets it go on).
typedef int (*ld_filetype_checker)(rt_thread_area* area, ld_search* search);
// A loader answers the program's entry when it has loaded the file, or
// null with the outcome in the result record. A loader that binds late
// leaves its real routine in the thread area's loader_late_bound and
// answers null with status 4; it takes the loader's place from then on.
typedef ld_entry* (*ld_filetype_loader)(rt_thread_area* area, ld_search* search);

struct ld_filetype {
    ld_filetype* next;            // in ascending priority
    uint32_t flags;
    uint32_t tag1;
    uint32_t tag2;                // for checked-header types: the header length the checker needs
    char extension[8];            // without the dot; empty when none
    ld_filetype_checker checker;
    ld_filetype_loader loader;    // replaced atomically when it binds late
    int32_t priority;
    uint32_t kind;
};

// The types of the start-up table. A loader registers its rows with its
// routine; a row's checker is the registry's own unless the row says the
// loader gives it.
enum ld_filetype_row : uint32_t {
    ld_row_so,                    // extension only, "so", priority 0, kind 2
    ld_row_dll,                   // extension only, "dll", priority 0, kind 2
    ld_row_gnt_tagged,            // tagged "GNT\0": never loads (211, 217 or 136)
    ld_row_gnt,                   // checked header of 28 bytes, "gnt": the loader gives the checker
    ld_row_int_tagged,            // tagged "INT\0": never loads (211)
    ld_row_int,                   // checked tags, "int": "Harnwell" or "VS COBOL"
    ld_row_390,                   // checked tags, "390": "KQ39", byte 4 "0", byte 5 "V"
    ld_rows,
};

enum : uint32_t {
    mem_key_filetype = 524,
    ld_line_no_loader = 237,       // consistency lines of the registry
    ld_line_header_too_long = 243,
};

extern "C" {
// Registers a type and answers its record. Raises 105 when memory is
// short; a null loader, or a checked-header type whose tag2 exceeds 32, is
// an internal fault.
ld_filetype* ld_filetype_register(uint32_t flags, uint32_t tag1, uint32_t tag2, const char* extension,
                                  ld_filetype_checker checker, ld_filetype_loader loader, int32_t priority,
                                  uint32_t kind);
}

// Registers a row of the start-up table with the loader (and, for a row
// whose checker the loader gives, that checker). Intermediate code comes
// before generated code when the tunable program_search_intgnt is on.
ld_filetype* ld_filetype_register_row(ld_filetype_row row, ld_filetype_loader loader,
                                      ld_filetype_checker checker = nullptr);

// For the search, under ld_filetypes_read: the registered types, the union
// of their flags, and the type of an extension (exact, case-sensitive).
ld_filetype* ld_filetypes_first();
uint32_t ld_filetypes_union();
ld_filetype* ld_filetype_of_extension(const char* extension);
// The registry's lock, held shared for a search.
void ld_filetypes_read();
void ld_filetypes_unread();

// Start-up: the registry's lock. Shut-down: every type is freed, the lock closed.
void ld_filetypes_start();
void ld_filetypes_tidy();
// The tidy step of the program search: the deferred stubs, then the registry.
void ld_program_search_tidy();
