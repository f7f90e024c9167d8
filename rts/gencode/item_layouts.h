// Records that generated code and the support routines share: the decimal
// accumulator and the arithmetic work area (the frame words and program
// records are in tarnrun/program_record.h). Compiled programs lay these out
// themselves, so every offset here is fixed.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "tarnrun/program_record.h"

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

// The work area of a frame, from its frame pointer.
inline arith_work_area* work_area_of(char* frame_pointer)
{
    return reinterpret_cast<arith_work_area*>(gen_frame_of(frame_pointer)->work_area_end -
                                              sizeof(arith_work_area));
}
