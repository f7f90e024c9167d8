// Boolean data items for generated code: loads, stores, complements and
// conversions of working values of 32 or 64 bits, where boolean position 1
// (the leftmost in storage) is bit 0, position 2 bit 1, and so on.
//
// A 64-bit value is two words, low word first. Counts above the width are
// cut to it, and no shift ever reaches the width, so a count of 32 (64)
// handles every bit.
#pragma once
#include <stdint.h>
#include "tarnrun/export.h"

// Flag bits of the display forms.
enum : uint32_t {
    bool_display_ebcdic = 1,        // "0"/"1" are 0xF0/0xF1 and space is 0x40
    bool_display_skip_spaces = 2,   // loads skip spaces, which are not positions
};

// The boolean check setting: when on, a display load raises run-time error
// 113 at a character that is neither zero nor one. Off unless set.
bool rt_boolean_check();
void rt_boolean_check_set(bool on);

extern "C" {
// Bit form: position k is the bit (bit_offset + k) places below the most
// significant bit of storage[byte_offset], running on into the next bytes.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL uint32_t kQ_Load32bitBoolBit(const uint8_t* storage, uint32_t byte_offset,
                                                                     uint32_t bit_offset, uint32_t count);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void kQ_Load64bitBoolBit(uint32_t* value, const uint8_t* storage,
                                                                 uint32_t byte_offset, uint32_t bit_offset,
                                                                 uint32_t count);
// Writes count positions, leaving the other bits of the bytes.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void kQ_Store32bitBoolBit(uint32_t value, uint8_t* storage,
                                                                  uint32_t byte_offset, uint32_t bit_offset,
                                                                  uint32_t count);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void kQ_Store64bitBoolBitRef(const uint32_t* value, uint8_t* storage,
                                                                     uint32_t byte_offset, uint32_t bit_offset,
                                                                     uint32_t count);

// Display form: one character a position, read by its low bit, from
// storage + offset. With bool_display_skip_spaces, spaces are passed over
// and count positions are read after them.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL uint32_t kQ_Load32bitBoolDisplay(const uint8_t* storage, uint32_t offset,
                                                                         uint32_t count, uint32_t flags);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void kQ_Load64bitBoolDisplay(uint32_t* value, const uint8_t* storage,
                                                                     uint32_t offset, uint32_t count,
                                                                     uint32_t flags);
// Writes count characters "0" or "1" (EBCDIC with bool_display_ebcdic).
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void kQ_Store32bitBoolDisplay(uint32_t value, uint8_t* storage,
                                                                      uint32_t offset, uint32_t count,
                                                                      uint32_t flags);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void kQ_Store64bitBoolDisplayRef(const uint32_t* value, uint8_t* storage,
                                                                         uint32_t offset, uint32_t count,
                                                                         uint32_t flags);

// Complements the low count bits.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void kQ_BoolNOT32(uint32_t* value, uint32_t count);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void kQ_BoolNOT64(uint32_t* value, uint32_t count);

// Reverses the low count bits, so that position 1 becomes the most
// significant bit of a count-bit integer (the bits above it cleared);
// stores it in place and answers it. kQ_integer_of_boolean is the 64-bit form.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL uint32_t kQ_32bit_integer_of_boolean(uint32_t* value, uint32_t count);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL uint64_t kQ_64bit_integer_of_boolean(uint32_t* value, uint32_t count);

// The inverse: result bit j = integer bit (count - 1 - j), for j below
// both count and 64. A count of 0 or above 127, or an integer of 0, gives 0.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void kQ_boolean_of_integer_ref(const uint32_t* integer, uint32_t count,
                                                                       uint32_t* result);
}
