// Records that generated code and the support routines share: the decimal
// accumulator, the arithmetic work area, the words of a generated-code frame
// and the fields of the program records that the routines read. Compiled
// programs lay these out themselves, so every offset here is fixed.
#pragma once
#include <stddef.h>
#include <stdint.h>

static_assert(sizeof(void*) == 4, "generated code is 32-bit: pointers are one word");

// ---- decimal accumulator ---------------------------------------------------

// Kind byte: bits 0-5 kind code (low 3 bits the arithmetic mode), 0x40 sign,
// 0x80 rounding request. The same layout serves as the mode argument of the
// arithmetic, with bits 3-4 the exponent range and 0x20 the "round to 38
// digits" request.
enum : uint32_t {
    acc_mode_mask = 0x07,
    acc_mode_float = 0x00,
    acc_mode_dec39 = 0x01,
    acc_mode_dec32 = 0x02,
    acc_kind_code_mask = 0x3F,
    acc_kind_floating = 0x28,      // kind code of the floating form (IEEE double in bytes 16-23)
    acc_range_mask = 0x18,
    acc_range_standard = 0x08,     // exponents limited to 10^-99 .. 10^99
    acc_mode_round38 = 0x20,
    acc_kind_negative = 0x40,
    acc_kind_round = 0x80,
};

// Status byte: sticky conditions.
enum : uint8_t {
    acc_status_float_nan = 0x01,
    acc_status_float_other = 0x02,
    acc_status_invalid = 0x04,
    acc_status_divide_by_zero = 0x08,
    acc_status_round_overflow = 0x20,
    acc_status_underflow = 0x40,
    acc_status_overflow = 0x80,
    acc_status_stops_arithmetic = 0xFC,   // any of these makes later arithmetic a no-operation
};

// Exponent E: value = (-1)^sign x 0.d1 d2 ... d40 x 10^(E - acc_exponent_bias).
enum : uint32_t {
    acc_exponent_bias = 32767,
    acc_exponent_one = 32768,           // E of a value in [0.1, 1) x 10
    acc_exponent_std_max = 32866,       // 10^99
    acc_exponent_std_min = 32668,       // 10^-99
    acc_exponent_overflow = 0xFFFF,
    acc_exponent_fixed_point = 32788,   // E of the fixed form's digit 1 (20 integer digits)
};

enum : int { acc_digit_count_max = 40, acc_digit_words = 5 };

struct dec_acc {
    uint8_t kind;
    uint8_t status;
    uint16_t exponent;
    // 40 packed decimal digits as five little-endian words; digits[4] holds
    // digits 1-8 with digit 1 in its top nibble, digits[0] digits 33-40.
    uint32_t digits[acc_digit_words];
};
static_assert(sizeof(dec_acc) == 24, "a decimal accumulator is 24 bytes");
static_assert(offsetof(dec_acc, kind) == 0 && offsetof(dec_acc, status) == 1, "kind and status bytes");
static_assert(offsetof(dec_acc, exponent) == 2, "exponent at byte 2");
static_assert(offsetof(dec_acc, digits) == 4, "digits at bytes 4-23");
enum : size_t { acc_float_offset = 16 };   // the floating form's double occupies bytes 16-23

// ---- arithmetic work area --------------------------------------------------

// One 64-bit work slot, low word first. Slot B doubles as the register work
// area's save words: the first (low) word holds EBX, the second (high) EDX.
struct work_slot {
    uint32_t low;
    uint32_t high;
};
static_assert(sizeof(work_slot) == 8, "a slot is 64 bits");

// The 0x80 bytes that end at W, the address held 0x1C below the frame pointer.
struct arith_work_area {
    dec_acc acc1;          // W-0x80
    dec_acc acc2;          // W-0x68
    dec_acc scratch;       // W-0x50: conversions
    dec_acc compare;       // W-0x38: size-error tests
    uint32_t unused[2];    // W-0x20
    work_slot slot_a;      // W-0x18
    work_slot slot_b;      // W-0x10: the save words (EBX, then EDX)
    work_slot slot_c;      // W-0x08
};
static_assert(sizeof(arith_work_area) == 0x80, "the work area is 0x80 bytes ending at W");
static_assert(offsetof(arith_work_area, acc1) == 0x80 - 0x80, "accumulator 1 at W-0x80");
static_assert(offsetof(arith_work_area, acc2) == 0x80 - 0x68, "accumulator 2 at W-0x68");
static_assert(offsetof(arith_work_area, scratch) == 0x80 - 0x50, "scratch accumulator at W-0x50");
static_assert(offsetof(arith_work_area, compare) == 0x80 - 0x38, "comparison accumulator at W-0x38");
static_assert(offsetof(arith_work_area, unused) == 0x80 - 0x20, "W-0x20 is not used");
static_assert(offsetof(arith_work_area, slot_a) == 0x80 - 0x18, "slot A at W-0x18");
static_assert(offsetof(arith_work_area, slot_b) == 0x80 - 0x10, "slot B (save words) at W-0x10");
static_assert(offsetof(arith_work_area, slot_c) == 0x80 - 0x08, "slot C at W-0x08");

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

inline arith_work_area* work_area_of(char* frame_pointer)
{
    return reinterpret_cast<arith_work_area*>(gen_frame_of(frame_pointer)->work_area_end -
                                              sizeof(arith_work_area));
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
