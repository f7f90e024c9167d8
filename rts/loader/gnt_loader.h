// Generated-code files (".gnt"): the header check the program search
// offers files to, the loader that lays every section into one executable
// block, applies its relocations, binds its externals and enters its entry
// points into the load table in one batch, and the kind operations of the
// entries it makes.
//
// Every offset, index and count read from the file is checked against the
// file's size and the tables it points into before it is used; a file that
// fails a check gives status 2 and error 198.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "kernel/thread_data.h"
#include "loader/load_result.h"
#include "loader/load_table.h"
#include "loader/program_hooks.h"
#include "os/file_system.h"
#include "tarnrun/program_record.h"

// The file's layout.
#pragma pack(push, 1)
struct gnt_file_header {
    uint16_t machine;
    uint16_t section_count;
    uint32_t time_stamp;
    uint32_t symbol_offset;
    uint32_t symbol_count;
    uint16_t optional_size;
    uint16_t characteristics;
};
struct gnt_section_header {
    char name[8];
    uint32_t virtual_size;
    uint32_t virtual_address;
    uint32_t raw_size;
    uint32_t raw_offset;           // 0: zero-filled
    uint32_t relocation_offset;
    uint32_t line_offset;
    uint16_t relocation_count;
    uint16_t line_count;
    uint32_t characteristics;
};
struct gnt_relocation {
    uint32_t address;              // relative to the section's virtual address
    uint32_t symbol;
    uint16_t type;
};
struct gnt_symbol {
    uint8_t name[8];               // inline, or 4 zero bytes and a string-table offset
    uint32_t value;
    int16_t section;
    uint16_t type;
    uint8_t storage_class;
    uint8_t aux_count;
};
#pragma pack(pop)
static_assert(sizeof(gnt_file_header) == 20);
static_assert(sizeof(gnt_section_header) == 40);
static_assert(sizeof(gnt_relocation) == 10);
static_assert(sizeof(gnt_symbol) == 18);

enum : uint32_t {
    gnt_machine = 0x0339,
    gnt_max_sections = 9,
    gnt_section_code = 0x20,
    gnt_section_header_kind = 0x40,       // exactly: the program header section
    gnt_section_auxiliary = 0x100,        // exactly
    gnt_section_extended_relocations = 0x20000000,
    gnt_extended_count_mark = 0xFFFE,
    gnt_class_external = 2,
    gnt_resolved_section = 10,            // an external rewritten once resolved
    gnt_entry_flags = 0x40010202,
    gnt_entry_flags_typed = 0x40020202,   // symbol type bit 0 set
    gnt_shared_data_flags = 0x00020102,
    gnt_file_limit = 0x4000000,
    gnt_request_no_disk = 0x10000000,           // 64 MiB: larger is not a generated-code file
    gnt_debugger_program_loaded = 512,    // the debugger's events, with the program record
    gnt_debugger_program_gone = 526,
    mem_key_gnt_program = 452,
    mem_key_gnt_file = 453,
    mem_key_gnt_shared = 454,
};

// The load record of one program.
struct gnt_program {
    ld_program program;            // as the hooks and execution control see it (kind operation 6)
    gen_program_record* descriptor;
    uint8_t* image;
    uint32_t code_size;            // the image's code pages, a registered code range
    uint8_t* auxiliary;
    uint32_t auxiliary_size;
    ld_entry* entries;             // one per entry point, the main one first
    uint32_t entry_count;
    ld_entry* main_entry;
    uint32_t next_name;            // kind operation 4's position
    bool marked;                   // cancellable: the save-area layer agreed, or mode 0x10 marked it
    bool kept;                     // cancelled with the image kept: only the main entry is in the table
    bool told;                     // the debugger knows of it (told again when it goes)
    char directory[260];
    char base_name[260];
    char extension[16];
};

// A failure of a check: the offsets of the parts of the file that failed,
// for tests and the trace.
extern "C" {
// The 28-byte header check: 1 accepts; 0 is not this type; 0 with status
// 2 and error 217 for another machine.
int gnt_header_check(const uint8_t* header, uint32_t length, ld_result* result);
// The tagged-header check: never accepts; version 11 is not executable
// (211; status 2 only with request 0x010), 0 gives 136, any other 217.
int gnt_tagged_check(uint16_t version, ld_result* result);

// Loads the open file whose path is the result's name. Answers the main
// entry, or null with status 2 and the error (unless the result already
// held one); the file stays open.
ld_entry* gnt_load(rt_thread_area* area, fs_open_file* file, ld_result* result);
}

// The same from bytes already read (the file's whole content).
ld_entry* gnt_load_bytes(rt_thread_area* area, const uint8_t* bytes, uint32_t size, ld_result* result);

// Kind operation 2's modes.
enum : uint32_t {
    gnt_cancel_force = 0x01,
    gnt_cancel_keep_image = 0x06,   // either bit
    gnt_cancel_mark_only = 0x10,
};

// Kind operation 0: a program cancelled with its image kept enters its
// other entries again in one batch (rolled back on failure). True when
// all its entries are in the table.
bool gnt_program_activate(rt_thread_area* area, gnt_program* program, ld_result* result);

// Kind operation 12's routine: enters `entry` with `count` words as its
// stack arguments (the count's low byte in AL); answers its EDX:EAX.
extern "C" uint64_t gnt_call_words(void* entry, const uint32_t* words, uint32_t count);
enum : uint32_t { gnt_dispatch_word_limit = 0xFFFF };   // the most words a CALL passes

// Takes every entry of the program out of the load table and frees it.
void gnt_program_free(gnt_program* program);
// The program of an entry this loader made, or null.
gnt_program* gnt_program_of(const ld_entry* entry);
// The loaded program of the file at the path (its extension in any case), or null.
gnt_program* gnt_program_of_file(rt_thread_area* area, const char* path);
