// Binary values to and from display, unpacked and packed items: the sign
// conventions as small descriptors, and the load and store bodies that the
// register entries of the 51xx-58xx and 69xx families share. Items are
// addressed by their end; counts of 0 or less mean no digits.
#pragma once
#include <stdint.h>
#include "gencode/item_formats.h"

// Where the sign of a display or unpacked item is, and how it is read.
enum class sign_place : uint8_t {
    none,                // unsigned: digits only
    trailing_embedded,   // on the last digit
    leading_embedded,    // on the first digit
    trailing_separate,   // one byte after the digits
    leading_separate,    // one byte before the digits
};

// How an embedded or separate sign byte is decoded on load.
enum class sign_read : uint8_t {
    zone,          // zones 0x7, 0xB, 0xD negative (ASCII and EBCDIC embedded)
    separate,      // '-', ',' and 0x60 negative
    overpunch,     // through the overpunch decode table, then the zone rule
    offset,        // plus and minus 0x10, through the offset-sign decode table
    unpacked,      // a sign byte whose low nibble is 0xD is negative
};

struct display_load_kind {
    sign_place place;
    sign_read read;
};

// How a store writes the digits and the sign.
enum class sign_write : uint8_t {
    none,                  // unsigned: the value is stored as an unsigned number
    ascii_embedded,        // 0x40 ORed into the sign digit when negative
    ebcdic_embedded,       // zone C or D on the sign digit
    ascii_separate,        // '+' or '-'
    ebcdic_separate,       // 0x4E or 0x60
    unpacked_b,            // sign byte 0x0B or 0x0D
    unpacked_c,            // sign byte 0x0C or 0x0D
    overpunch,             // '{', 'A'-'I' / '}', 'J'-'R'
    overpunch_negative,    // digits when positive, '}', 'J'-'R' when negative
    plus_0x10,             // 0x10 added to the sign digit when negative
    minus_0x10,            // 0x10 subtracted from the sign digit when negative
};

struct display_store_kind {
    sign_place place;
    sign_write write;
    uint8_t fill;          // 0x30 ASCII, 0xF0 EBCDIC, 0 unpacked
};

// The status every store returns: 0 when the stored digits are all zero,
// else positive or negative.
enum : uint32_t { store_status_zero = 0, store_status_positive = 0x10000, store_status_negative = 0x30040 };

// Sign nibbles of packed loads and stores.
enum class packed_sign_read : uint8_t { signed_bd, d_only, ignored, no_nibble };
enum class packed_sign_write : uint8_t { f, c, cd, fd, bd, no_nibble };

// A decoded decimal item: the digit value modulo 2^64 and its sign.
struct decimal_read {
    uint64_t value;
    bool negative;
};

// Loads. max_digits limits the digits read to the low-order ones (20 for a
// 64-bit value); max_bytes likewise for packed items.
decimal_read display_read(const uint8_t* end, int32_t n, display_load_kind kind, int max_digits);
decimal_read packed_read(const uint8_t* end, int32_t bytes, packed_sign_read sign, int max_bytes);

// The value as a 32-bit or 64-bit two's complement pattern.
inline uint32_t decimal_as_u32(decimal_read r)
{
    const uint32_t v = static_cast<uint32_t>(r.value);
    return r.negative ? 0u - v : v;
}
inline uint64_t decimal_as_u64(decimal_read r) { return r.negative ? 0u - r.value : r.value; }

// Stores of a magnitude with its sign; they return the store status (the
// separate-sign kinds: (status << 8) | the sign character).
uint32_t display_write(uint8_t* end, int32_t n, uint64_t magnitude, bool negative, display_store_kind kind);
uint32_t packed_write(uint8_t* end, int32_t n, uint64_t magnitude, bool negative, packed_sign_write sign);

// The magnitude of a signed kind, or the value as unsigned for the unsigned kinds.
inline bool store_kind_signed(display_store_kind k) { return k.write != sign_write::none; }
inline bool store_kind_signed(packed_sign_write s)
{
    return s == packed_sign_write::cd || s == packed_sign_write::fd || s == packed_sign_write::bd;
}
