// Loads of items into the decimal accumulators and stores of accumulator 2
// into items, for every numeric item format. Addresses follow the item
// formats: display, unpacked, packed and big-endian binary items by their
// end, native binary items by their start. Alignment is 20 - scale.
#pragma once
#include <stdint.h>
#include "gencode/float_form.h"
#include "gencode/item_layouts.h"

#define TMC_ROUTINE extern "C" __attribute__((visibility("hidden")))

inline bool acc_is_fixed(const dec_acc* a) { return (a->kind & acc_mode_mask) == 0 && !acc_is_floating(a); }

// ---- loads ----------------------------------------------------------------

// Digit source of a display load: the low nibbles of the count bytes before
// end, except that the sign byte (when sign_at >= 0, its index from the
// first digit byte) reads as sign_digit.
struct display_digits {
    const uint8_t* first;
    int count;
    int sign_at;
    unsigned sign_digit;
};
// a := the digits at the alignment, negative when asked (a zero is positive).
void acc_load_display(const display_digits& d, int alignment, dec_acc* a, bool negative);
// a := the 32-bit value; signed_value reads it as two's complement.
void acc_load_int32(uint32_t value, int alignment, dec_acc* a, bool signed_value);

enum packed_sign_rule : uint8_t {
    packed_sign_b_or_d,   // sign nibbles B and D are negative
    packed_sign_d_only,
    packed_sign_ignored,
};
// keep_last_nibble: the last nibble is a digit (items without a sign nibble).
void acc_load_packed(const uint8_t* end, int bytes, int alignment, dec_acc* a, bool keep_last_nibble,
                     packed_sign_rule rule);

// Binary load flags.
enum : uint32_t { binary_native_order = 0x01, binary_signed = 0x40 };
// item is the end of a big-endian item or the start of a native one.
TMC_ROUTINE uint32_t tmc_35a0(const uint8_t* item, uint32_t count, uint32_t alignment, dec_acc* a, uint32_t flags);

// Exchanges accumulators 1 and 2, all 24 bytes (the intrinsic functions call
// it; no entry does, so the generated list does not declare it).
TMC_ROUTINE uint32_t tmc_4405(char* ebp);

// ---- stores ---------------------------------------------------------------

// Accumulator 2 made ready for a store at the alignment: the fixed form
// normalized, and a pending rounding request applied into the scratch
// accumulator. Returns the accumulator to read.
const dec_acc* acc_store_source_prepared(arith_work_area* w, int alignment);
// A normalized decimal value with no rounding asked for is read as it is.
inline bool acc_store_ready(const dec_acc* a)
{
    return (a->kind & acc_mode_mask) != 0 && (a->kind & (acc_kind_round | acc_mode_round38)) == 0;
}
inline const dec_acc* acc_store_source(arith_work_area* w, int alignment)
{
    if (acc_store_ready(&w->acc2))
        return &w->acc2;
    return acc_store_source_prepared(w, alignment);
}

// Result word of the display store: 0 when every stored digit is zero, else
// 0x10000, plus 0x20040 when the value is negative.
enum : uint32_t { store_nonzero = 0x10000, store_negative = 0x30040, store_sign_bit = 0x40 };

// count digit bytes ending at end := zone + digit, the item's last digit at
// the alignment's place; high-order digits beyond the item are dropped.
// A non-zero exponent mode (store_exponent_mode | k, k the exponent's digit
// count) stores the exponent form instead: end is the end of a 48-byte
// buffer, whose first 40 bytes get the first count significant digits
// right-aligned and whose last 8 the magnitude of the exponent the item
// shows; the result adds store_exponent_negative and, when k digits cannot
// show that exponent, store_exponent_low or store_exponent_high.
uint32_t acc_store_display(uint8_t* end, int count, int alignment, const dec_acc* a, uint32_t exponent_mode,
                           uint8_t zone);
enum : uint32_t {
    store_exponent_mode = 0x10000,
    store_exponent_digit_mask = 0xFFFF,
    store_exponent_negative = 0x80000,
    store_exponent_low = 0x100000,
    store_exponent_high = 0x200000,
};
enum : int { store_exponent_digits = 8 };

// The low-order integer digits (at most limit) of a at the alignment, as a
// 32-bit magnitude (high-order bits beyond 32 dropped).
uint32_t acc_integer_low_digits(const dec_acc* a, int alignment, int limit);

enum : int { store_all_digits = 40 };
