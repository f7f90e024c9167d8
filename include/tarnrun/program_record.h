// The program records and frame words of generated code that the run-time
// reads: compiled programs lay these out themselves, so every offset here is
// fixed. Both the generated-code support and execution control see them.
#pragma once
#include <stddef.h>
#include <stdint.h>

static_assert(sizeof(void*) == 4, "generated code is 32-bit: pointers are one word");

// ---- program records -----------------------------------------------------

// Program flags word (`kind`) at 0x2C of the program record.
enum : uint16_t {
    program_flag_national_language = 0x0020,  // receives the locale's editing characters and collating bounds
    program_flag_ebcdic = 0x0080,             // character data is EBCDIC
    program_flag_pyx_file_handler = 0x0800,
    program_flag_national_big_endian = 0x1000,
    program_flag_own_dbcs_space = 0x2000,     // the replaceable character table; its own double-byte space
    program_flag_native_float = 0x4000,
};

// Bits of compat_flags at 0x46.
enum : uint16_t {
    program_compat_cancel_protected = 0x0001,
    program_compat_no_subsystem = 0x0002,
    program_compat_duplicates_allowed = 0x0004,   // its entries may stand beside others of the same name
    program_compat_unsupported = 0x1FF8,          // features this run-time cannot run: the load fails
    program_compat_hidden = 0x4000,
};

// Bits of storage_flags at 0x18.
enum : uint32_t {
    program_storage_no_segments = 0x00000003,     // either bit: the program has no overlay segments
    program_storage_off_chain = 0x00000004,       // its save area is not on the save-area chain yet
    program_storage_may_chain = 0x00000008,       // Working-Storage initialisation is still pending
    program_storage_announce = 0x00000010,        // announced to the debugger when its data is initialised
    program_storage_switches_local = 0x00000020,  // its switch area lies in Local-Storage
    program_storage_serial = 0x00000080,          // it owns a critical section
    program_storage_per_context = 0x00002000,     // Working-Storage per data context
    program_storage_map_any = 0x00020300,         // registered with the extended memory map
    program_storage_map_local = 0x00000300,
    program_storage_mode_24 = 0x00001100,         // address mode 0 (24-bit)
    program_storage_mode_31 = 0x00040200,         // address mode 2 (31-bit); else 4 (64-bit)
};
enum : uint32_t { program_storage_init_pending = program_storage_may_chain };

// Bits of options1 at 0x29 and options2 at 0x2B.
enum : uint8_t {
    program_option_debugger = 0x04,
    program_option_profiler = 0x40,
    program_option2_pyx_file_handler = 0x10,
};

// Bits of the check byte at 0x2A and of the code-set word at 0x30.
enum : uint32_t {
    program_check_strict_editing = 0x01,
    program_check_arguments = 0x02,
    program_code_set_bits = 0x0C00,
};

// The program record: the program header that compiled programs lay out
// and pass to the support entries, the descriptor that a generated-code
// file's header section points to, and the program information record
// (address 0x30 below the frame pointer), all one record.
struct gen_program_record {
    const char* name;                   // 0x00: NUL-separated entry names, ended by an empty name
    void* save_area;                    // 0x04: null until the run-time creates it
    void* monitor;                      // 0x08: the program's lock, made on first need
    void* entry_table;                  // 0x0C: the entry-address table
    void (*term_callback)();            // 0x10: optional
    void* loader_interface;             // 0x14: the loader's record of the program
    uint32_t storage_flags;             // 0x18
    uint16_t switch_offset;             // 0x1C
    uint16_t switch_length;             // 0x1E
    const uint8_t* collating_table;     // 0x20: 256 weights, by byte value
    const char* currency_symbol;        // 0x24: NUL-terminated, for version 5 and later
    uint8_t version;                    // 0x28: format level; also the currency kind
    uint8_t options1;                   // 0x29: 0x04 debugger, 0x40 profiler
    uint8_t check_flags;                // 0x2A: program_check_*
    uint8_t options2;                   // 0x2B: 0x10 PYX file handler
    uint16_t flags;                     // 0x2C: `kind`, program_flag_*
    uint16_t subsystem_id;              // 0x2E
    uint32_t code_set_flags;            // 0x30: program_code_set_bits
    char credit_text[2];                // 0x34: "CR"
    char debit_text[2];                 // 0x36: "DB"
    char decimal_point;                 // 0x38
    char separator;                     // 0x39: comma
    char currency_inline[12];           // 0x3A: NUL-terminated, below version 5 (11 characters at most)
    uint16_t compat_flags;              // 0x46: program_compat_*
    uint32_t local_size;                // 0x48: Local-Storage bytes, 0 when none
    uint8_t collating_low;              // 0x4C: collating bounds
    uint8_t collating_high;             // 0x4D
    uint16_t reserved_4e;
    uint32_t file_handler_flags;        // 0x50: the file-handler flag word
    uint8_t figurative_constants[16];   // 0x54: indexed by a small number from the compiler
    uint8_t* call_status;               // 0x64: where CALL stores its status byte, null for none
    uint8_t call_caching;               // 0x68: CALL may keep what it resolved
    uint8_t reserved_69[3];
};
static_assert(offsetof(gen_program_record, name) == 0x00, "entry names at 0");
static_assert(offsetof(gen_program_record, save_area) == 0x04, "save area at 4");
static_assert(offsetof(gen_program_record, monitor) == 0x08, "monitor at 8");
static_assert(offsetof(gen_program_record, entry_table) == 0x0C, "entry-address table at 12");
static_assert(offsetof(gen_program_record, term_callback) == 0x10, "termination callback at 0x10");
static_assert(offsetof(gen_program_record, loader_interface) == 0x14, "loader interface at 0x14");
static_assert(offsetof(gen_program_record, storage_flags) == 0x18, "storage flags at 0x18");
static_assert(offsetof(gen_program_record, switch_offset) == 0x1C, "switch offset at 0x1C");
static_assert(offsetof(gen_program_record, switch_length) == 0x1E, "switch length at 0x1E");
static_assert(offsetof(gen_program_record, collating_table) == 0x20, "collating table at 0x20");
static_assert(offsetof(gen_program_record, currency_symbol) == 0x24, "currency pointer at 0x24");
static_assert(offsetof(gen_program_record, version) == 0x28, "version byte at 0x28");
static_assert(offsetof(gen_program_record, options1) == 0x29, "options byte at 0x29");
static_assert(offsetof(gen_program_record, check_flags) == 0x2A, "check byte at 0x2A");
static_assert(offsetof(gen_program_record, options2) == 0x2B, "second options byte at 0x2B");
static_assert(offsetof(gen_program_record, flags) == 0x2C, "flags word at 0x2C");
static_assert(offsetof(gen_program_record, subsystem_id) == 0x2E, "subsystem at 0x2E");
static_assert(offsetof(gen_program_record, code_set_flags) == 0x30, "code-set word at 0x30");
static_assert(offsetof(gen_program_record, credit_text) == 0x34, "CR at 0x34");
static_assert(offsetof(gen_program_record, debit_text) == 0x36, "DB at 0x36");
static_assert(offsetof(gen_program_record, decimal_point) == 0x38, "decimal point at 0x38");
static_assert(offsetof(gen_program_record, separator) == 0x39, "separator at 0x39");
static_assert(offsetof(gen_program_record, currency_inline) == 0x3A, "inline currency at 0x3A");
static_assert(offsetof(gen_program_record, compat_flags) == 0x46, "compat flags at 0x46");
static_assert(offsetof(gen_program_record, local_size) == 0x48, "local size at 0x48");
static_assert(offsetof(gen_program_record, collating_low) == 0x4C, "collating bounds at 0x4C");
static_assert(offsetof(gen_program_record, file_handler_flags) == 0x50, "file-handler flags at 0x50");
static_assert(offsetof(gen_program_record, figurative_constants) == 0x54, "figurative constants at 0x54");
static_assert(offsetof(gen_program_record, call_status) == 0x64, "CALL status place at 0x64");
static_assert(offsetof(gen_program_record, call_caching) == 0x68, "caching flag at 0x68");
static_assert(sizeof(gen_program_record) == 0x6C, "the record ends at 0x6C");

struct gen_frame;

// The load-unit record that the entry record's third word leads to. Its
// entry hook (language bridges, intermediate code) is called before an
// activation is pushed; its segment loader brings an overlay segment back.
struct gen_load_unit {
    void (*entry_hook)(void* thread_area, gen_frame* activation);
    int (*segment_loader)(gen_frame* activation, uint32_t segment);   // 0 when done
    uint32_t flags;
};
enum : uint32_t { gen_load_unit_main = 0x1 };   // the run-time's main load unit

// The second program record (address 0x2C below the frame pointer).
struct gen_program_record_2 {
    uint32_t reserved_00[2];
    gen_load_unit* load_unit;           // 0x08: the third word; null for none
    uint8_t reserved_0c[0x24];
    // 256 pairs: pair c is the double-byte form of the single-byte code c;
    // pair 0x20 (bytes 0x40, 0x41) is the program's double-byte space.
    const uint8_t* single_to_double;    // 0x30
};
static_assert(offsetof(gen_program_record_2, load_unit) == 0x08, "load-unit record in the third word");
static_assert(offsetof(gen_program_record_2, single_to_double) == 0x30, "double-byte table at 0x30");
enum : size_t { dbcs_table_space_offset = 0x40 };

// ---- the generated-code frame ----------------------------------------------

// The three words from 0x38 below the frame pointer: the program reference
// handed on to the routines that need the program; its first word is the
// activation that was at the head of the thread's chain when this one was
// pushed, its last word the program record.
struct gen_program_reference {
    gen_frame* caller;                 // null for the outermost activation
    uint32_t reserved;
    gen_program_record* program;
};
static_assert(sizeof(gen_program_reference) == 12, "three words");

// The storage record of an activation: Local-Storage in its fourth word,
// Working-Storage in its sixth.
struct gen_storage_record {
    uint32_t reserved_00[3];
    uint8_t* local_storage;            // 0x0C
    uint32_t reserved_10;
    uint8_t* working_storage;          // 0x14
};
static_assert(offsetof(gen_storage_record, local_storage) == 0x0C, "Local-Storage in the fourth word");
static_assert(offsetof(gen_storage_record, working_storage) == 0x14, "Working-Storage in the sixth word");

// The 0x38 bytes below a generated-code frame pointer (EBP): the program's
// activation record. The prologue entries receive its address; a context
// routine of a call site answers it as its marked block.
struct gen_frame {
    gen_program_reference program_ref;   // EBP-0x38 .. -0x30 (caller, program record at -0x30)
    gen_program_record_2* program_2;     // EBP-0x2C: the entry record
    void* local_pool;                    // EBP-0x28: Local-Storage blocks of recursive calls
    void* thread;                        // EBP-0x24: the thread's run-time area, cached on first use
    uint8_t* size_error_flag;            // EBP-0x20: bit 0x01 set on a size error
    uint8_t* work_area_end;              // EBP-0x1C: W
    gen_storage_record* storage;         // EBP-0x18
    uint8_t depth;                       // EBP-0x14: recursion depth; 2 or more owns local_pool
    uint8_t reserved_25;
    uint16_t entry_flags;                // EBP-0x12
    uint16_t param_count;                // EBP-0x10: Linkage parameters mapped
    uint16_t reserved_2a;
    const char* entry_text;              // EBP-0x0C: shown with the trace's entry event, or null
    uint32_t segment;                    // EBP-0x08: the current overlay segment (0 or 1)
    uint32_t code_address;               // EBP-0x04: the current code address; 0 unknown
};
static_assert(sizeof(gen_frame) == 0x38, "the frame words end at the frame pointer");

// Bits of an activation's entry_flags.
enum : uint16_t {
    gen_entry_not_native = 0x0003,       // either bit: not native generated code (intermediate code, a bridge)
    gen_entry_ans85_status = 0x0008,     // compiled for the ANS85 file statuses
    gen_entry_reporting_error = 0x8000,  // the run-time is reporting an error raised in this activation
};
static_assert(offsetof(gen_frame, program_ref.caller) == 0, "caller at +0");
static_assert(offsetof(gen_frame, program_ref.program) == 8, "header at +8");
static_assert(offsetof(gen_frame, program_2) == 12, "entry record at +12");
static_assert(offsetof(gen_frame, local_pool) == 16, "local pool at +16");
static_assert(offsetof(gen_frame, thread) == 20, "thread area at +20, where marked blocks keep it");
static_assert(offsetof(gen_frame, storage) == 32, "storage record at +32");
static_assert(offsetof(gen_frame, depth) == 36, "depth at +36");
static_assert(offsetof(gen_frame, entry_flags) == 38, "entry flags at +38");
static_assert(offsetof(gen_frame, param_count) == 40, "parameter count at +40");
static_assert(offsetof(gen_frame, entry_text) == 44, "entry text at +44");
static_assert(offsetof(gen_frame, segment) == 48, "segment at +48");
static_assert(offsetof(gen_frame, code_address) == 52, "code address at +52");
static_assert(0x38 - offsetof(gen_frame, program_ref) == 0x38, "program reference at EBP-0x38");
static_assert(0x38 - offsetof(gen_frame, program_ref.program) == 0x30, "program record at EBP-0x30");
static_assert(0x38 - offsetof(gen_frame, program_2) == 0x2C, "second program record at EBP-0x2C");
static_assert(0x38 - offsetof(gen_frame, size_error_flag) == 0x20, "size-error flag at EBP-0x20");
static_assert(0x38 - offsetof(gen_frame, work_area_end) == 0x1C, "work area end W at EBP-0x1C");

// Views from a frame pointer, as the routines receive it.
inline gen_frame* gen_frame_of(char* frame_pointer)
{
    return reinterpret_cast<gen_frame*>(frame_pointer - sizeof(gen_frame));
}

inline gen_program_record* program_record_of(char* frame_pointer)
{
    return gen_frame_of(frame_pointer)->program_ref.program;
}

// The program's double-byte space: pair 0x20 of its single-to-double table,
// or null when the frame carries no table.
inline const uint8_t* program_dbcs_space(const gen_frame* frame)
{
    const gen_program_record_2* p2 = frame->program_2;
    if (p2 == nullptr || p2->single_to_double == nullptr)
        return nullptr;
    return p2->single_to_double + dbcs_table_space_offset;
}

// A program with its own double-byte space finds it at pair 0x20 of its
// single-to-double table (program_dbcs_space).
inline bool program_has_own_dbcs_space(const gen_program_record* program)
{
    return (program->flags & program_flag_own_dbcs_space) != 0;
}

inline bool program_is_ebcdic(const gen_program_record* program)
{
    return (program->flags & program_flag_ebcdic) != 0;
}
