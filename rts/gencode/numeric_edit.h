// Numeric editing and de-editing: the edit pattern that the compiler builds
// from a numeric-edited PICTURE, prepared once into groups of print
// positions, the engine that writes an edited item from a digit string, and
// the engine that reads one back into an accumulator. Both engines only
// touch the print positions the pattern describes and never read outside
// the digit string they are given.
#pragma once
#include <stdint.h>
#include "gencode/item_layouts.h"

// Option word: the low byte is the pattern length; the status bits above 16
// are set by the front ends.
enum : uint32_t {
    edit_length_mask = 0xFF,
    edit_zero_blank = 0x100,          // BLANK WHEN ZERO, or zero-value handling
    edit_zero_asterisks = 0x200,      // the zero value shows asterisks, points kept
    edit_check_protect = 0x400,       // suppressed zeros become asterisks
    edit_float_currency = 0x800,
    edit_float_plus = 0x1000,
    edit_float_minus = 0x2000,
    edit_exponent_form = 0x8000,      // the last point code writes "E"; the exponent is to its right
    edit_status_nonzero = 0x10000,
    edit_status_negative = 0x20000,
    edit_status_exponent_negative = 0x80000,
    edit_status_exponent_low = 0x100000,    // the exponent is below what its digits show
    edit_status_exponent_high = 0x200000,   // the exponent is above what its digits show
    edit_status_mask = 0x3F0000,
};

// Pattern codes: the high nibble of a pattern byte; the low nibble is the
// repeat count less one.
enum edit_code : uint8_t {
    edit_code_space = 0x0,       // B
    edit_code_minus = 0x1,
    edit_code_plus = 0x2,
    edit_code_zero = 0x3,        // 0
    edit_code_digit = 0x4,       // 9
    edit_code_currency = 0x5,
    edit_code_z = 0x6,
    edit_code_comma = 0x7,
    edit_code_credit = 0x8,      // CR
    edit_code_slash = 0x9,
    edit_code_v = 0xA,
    edit_code_debit = 0xB,       // DB
    edit_code_p = 0xC,
    edit_code_asterisk = 0xD,
    edit_code_point = 0xE,
    edit_code_currency_marker = 0xF,
};

// Digit strings: 40 digit characters; the exponent form's 48 hold the
// mantissa in the first 40 and the exponent's magnitude in the last 8.
enum : int { edit_digit_positions = 40, edit_exponent_digits = 8, edit_exponent_buffer = 48 };

// One pattern byte after preparation: count positions of `width` bytes each.
struct edit_group {
    uint8_t code;
    uint8_t count;
    uint8_t width;
};

struct edit_pattern {
    edit_group groups[edit_length_mask + 1];   // the first currency group may split in two
    int group_count;
    int print_width;          // bytes the item occupies
    int exponent_mark;        // the group that writes "E" in the exponent form, or -1
    const uint8_t* currency;  // the currency string, right-aligned in currency_width bytes
    int currency_length;
    int currency_width;
};

// The pattern of `length` bytes at start, its first currency marker resolved
// against the program's own currency string.
void edit_pattern_prepare(edit_pattern* p, const uint8_t* start, int length, uint32_t options,
                          const gen_program_record* program);

// The characters the engines need, from a 10-byte character table (or a
// 13-byte edit set) and the program record.
struct edit_characters_in_use {
    const uint8_t* table;
    uint8_t point, comma;
    uint8_t credit[2], debit[2];
};
edit_characters_in_use edit_characters_of(const uint8_t* table, const gen_program_record* program);

// Byte k of the currency field counted from its end (1 is the last byte):
// the string right-aligned in currency_width bytes, spaces before it.
uint8_t edit_currency_byte(const edit_pattern& p, const edit_characters_in_use& c, int k);

// Writes the edited item that ends at dest_end from the digit string
// (digit_count characters of the table's digits, right-aligned), with the
// status bits of options giving zero, sign and exponent sign.
void numeric_edit(const edit_pattern& p, uint8_t* dest_end, uint32_t options, const uint8_t* digits,
                  int digit_count, const edit_characters_in_use& c);

// Reads the edited item that ends at source_end into a (cleared to kind 1):
// 0 on success; 1 with zero digits and status 1 when the source does not
// match the pattern. alignment is 20 minus the item's decimal places.
uint32_t numeric_de_edit(const edit_pattern& p, const uint8_t* source_end, uint32_t options, int alignment,
                         bool lenient, const edit_characters_in_use& c, dec_acc* a);
