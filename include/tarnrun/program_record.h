// The program records and frame words of generated code that the run-time
// reads: compiled programs lay these out themselves, so every offset here is
// fixed. Both the generated-code support and execution control see them.
#pragma once
#include <stddef.h>
#include <stdint.h>

static_assert(sizeof(void*) == 4, "generated code is 32-bit: pointers are one word");

// ---- program records -----------------------------------------------------

// Program flags word at 0x2C of the program record.
enum : uint16_t {
    program_flag_ebcdic = 0x0080,             // character data is EBCDIC
    program_flag_national_big_endian = 0x1000,
    program_flag_native_float = 0x4000,
};

// The fields of the program record (address 0x30 below the frame pointer)
// that the support routines read.
struct gen_program_record {
    uint8_t reserved_00[0x20];
    const uint8_t* collating_table;     // 0x20: 256 weights, by byte value
    uint8_t reserved_24[0x08];
    uint16_t flags;                     // 0x2C
    uint8_t reserved_2e[0x54 - 0x2E];
    uint8_t figurative_constants[16];   // 0x54: indexed by a small number from the compiler
};
static_assert(offsetof(gen_program_record, collating_table) == 0x20, "collating table at 0x20");
static_assert(offsetof(gen_program_record, flags) == 0x2C, "flags word at 0x2C");
static_assert(offsetof(gen_program_record, figurative_constants) == 0x54, "figurative constants at 0x54");

// The second program record (address 0x2C below the frame pointer).
struct gen_program_record_2 {
    uint8_t reserved_00[0x30];
    // 256 pairs: pair c is the double-byte form of the single-byte code c;
    // pair 0x20 (bytes 0x40, 0x41) is the program's double-byte space.
    const uint8_t* single_to_double;    // 0x30
};
static_assert(offsetof(gen_program_record_2, single_to_double) == 0x30, "double-byte table at 0x30");
enum : size_t { dbcs_table_space_offset = 0x40 };

// ---- the generated-code frame ----------------------------------------------

// The three words from 0x38 below the frame pointer: the program reference
// handed on to the routines that need the program; its last word is the
// program record.
struct gen_program_reference {
    uint32_t words[2];
    gen_program_record* program;
};
static_assert(sizeof(gen_program_reference) == 12, "three words");

// The 0x38 bytes below a generated-code frame pointer (EBP).
struct gen_frame {
    gen_program_reference program_ref;   // EBP-0x38 .. -0x30 (program record at -0x30)
    gen_program_record_2* program_2;     // EBP-0x2C
    uint32_t reserved_28[2];             // EBP-0x28, -0x24
    uint8_t* size_error_flag;            // EBP-0x20: bit 0x01 set on a size error
    uint8_t* work_area_end;              // EBP-0x1C: W
    uint32_t reserved_18[6];             // EBP-0x18 .. -0x04
};
static_assert(sizeof(gen_frame) == 0x38, "the frame words end at the frame pointer");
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

inline bool program_is_ebcdic(const gen_program_record* program)
{
    return (program->flags & program_flag_ebcdic) != 0;
}
