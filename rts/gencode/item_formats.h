// Item formats of compiled programs: sign conventions of display, unpacked
// and packed items, the shared conversion tables, and views of accumulator
// digits and program data. The records themselves are in item_layouts.h.
#pragma once
#include <stdint.h>
#include <string.h>
#include <array>
#include "gencode/item_layouts.h"

// ---- conversion tables -------------------------------------------------

// Bytes 0x00-0x9B: the value of a packed byte (10 x high nibble + low nibble
// when both are digits, else 0). Bytes 0x9C-0xFF (index 156 + v): the packed
// byte of the value v, 0-99. Any byte indexes the table safely.
using byte_table = std::array<uint8_t, 256>;
extern const byte_table packed_byte_table;
enum : unsigned { packed_to_value_entries = 156, value_to_packed_base = 156 };

// Overpunch sign decode: identity except 'A'-'I' to 0x31-0x39, 'J'-'R' to
// 0x71-0x79, '{' to 0x30 and '}' to 0x70; read the result with the
// plus-0x40 rule.
extern const byte_table overpunch_decode;
// Overpunch encode by (0x40 when negative) + digit: '{','A'..'O' or '}','J'..'X'.
extern const byte_table overpunch_encode;
// Negative-only overpunch encode: '0'+digit, or '}','J'..'X' when negative.
extern const byte_table overpunch_negative_only_encode;
// Plus-0x10 and minus-0x10 decode: 0x20-0x2F and 0x40-0x4F to 0x70 + low
// nibble (negative), every other byte to 0x30 + low nibble.
extern const byte_table offset_sign_decode;

inline unsigned packed_value(uint8_t b) { return packed_byte_table[b]; }
inline uint8_t packed_byte(unsigned value) { return packed_byte_table[value_to_packed_base + value]; }

// ---- sign conventions --------------------------------------------------

enum : uint8_t {
    ascii_zero = 0x30,
    ascii_negative_zone_add = 0x40,   // a negative embedded sign adds 0x40 to the digit byte
    ascii_plus = 0x2B,
    ascii_minus = 0x2D,
    ascii_space = 0x20,
    ebcdic_zero = 0xF0,
    ebcdic_positive_zone = 0xC0,
    ebcdic_negative_zone = 0xD0,
    ebcdic_plus = 0x4E,
    ebcdic_minus = 0x60,
    ebcdic_space = 0x40,
    packed_sign_positive = 0x0C,
    packed_sign_negative = 0x0D,
    packed_sign_unsigned = 0x0F,
    unpacked_sign_positive_b = 0x0B,
    unpacked_sign_positive_c = 0x0C,
    unpacked_sign_negative = 0x0D,
};

// Embedded sign of a display digit (ASCII or EBCDIC): negative for zones
// 0x7, 0xB and 0xD. The digit is the low nibble.
inline bool embedded_sign_negative(uint8_t b)
{
    const unsigned zone = b >> 4;
    return zone == 0x7 || zone == 0xB || zone == 0xD;
}

// Separate sign byte: negative when (byte >> 2) is 7, 11, 13 or 24, which
// takes in '-', ',' and the EBCDIC minus 0x60.
inline bool separate_sign_negative(uint8_t b)
{
    const unsigned q = b >> 2;
    return q == 7 || q == 11 || q == 13 || q == 24;
}

// Sign nibble of a packed item: 0xB and 0xD are negative.
inline bool packed_sign_nibble_negative(unsigned nibble) { return nibble == 0x0B || nibble == 0x0D; }

// Trailing sign byte of an unpacked item: a low nibble of 0xD is negative.
inline bool unpacked_sign_byte_negative(uint8_t b) { return (b & 0x0F) == 0x0D; }

// Class tests accept an embedded ASCII sign byte when (byte AND 0xBF) is a digit.
inline bool embedded_sign_byte_valid(uint8_t b) { return (b & 0xBF) >= 0x30 && (b & 0xBF) <= 0x39; }

// Bytes of a packed item of n digits: with a sign nibble, then without one.
inline int packed_item_bytes(int digits) { return digits / 2 + 1; }
inline int packed_unsigned_item_bytes(int digits) { return (digits + 1) / 2; }

// ---- accumulator digit views ---------------------------------------------

// Digit i (1 = most significant, 40 = least) lives in word 4 - (i-1)/8 at
// nibble (i-1)%8 counted from the word's top.
inline unsigned acc_digit(const dec_acc* a, int i)
{
    const int k = i - 1;
    return (a->digits[4 - k / 8] >> (28 - 4 * (k % 8))) & 0xF;
}

inline void acc_set_digit(dec_acc* a, int i, unsigned digit)
{
    const int k = i - 1;
    const unsigned shift = 28 - 4 * (k % 8);
    uint32_t& w = a->digits[4 - k / 8];
    w = (w & ~(uint32_t{0xF} << shift)) | (uint32_t{digit & 0xF} << shift);
}

inline bool acc_negative(const dec_acc* a) { return (a->kind & acc_kind_negative) != 0; }

// The floating form's IEEE double in bytes 16-23.
inline double acc_float_value(const dec_acc* a)
{
    double d;
    memcpy(&d, reinterpret_cast<const uint8_t*>(a) + acc_float_offset, sizeof d);
    return d;
}
