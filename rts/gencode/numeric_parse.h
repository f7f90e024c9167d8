// Numeric strings written for people ("  -1,234.50 CR", "1.5E+03") read
// into a decimal accumulator, or checked with the position of the first
// fault: the routine behind the NUMVAL family and the conversions of
// alphanumeric data to numbers. The text is read left to right and never
// past its length; the accumulator always ends well formed.
#pragma once
#include <stdint.h>
#include "gencode/item_layouts.h"

// Flag word (only the low 12 bits are taken).
enum : uint32_t {
    parse_trailing_sign = 0x001,    // a sign, CR or DB may follow the digits
    parse_currency = 0x002,         // a currency string may come before the digits
    parse_comma_integer = 0x004,    // grouping commas after a digit, before the point
    parse_comma_anywhere = 0x008,   // ... after the point too
    parse_exponent = 0x010,         // E (or e), a sign and digits
    parse_any_case = 0x020,         // CR, DB and e in either case
    parse_test = 0x040,             // report the first fault's position instead of a value
    parse_lenient = 0x080,          // spaces and commas anywhere, all spaces is zero
    parse_cr_positive = 0x100,      // CR leaves the value positive
    parse_currency_fold = 0x200,    // the currency string also matches folded to upper case
    parse_return_position = 0x400,  // test mode returns the position instead of storing it
    parse_flag_mask = 0xFFF,
};

// Status bits of the result.
enum : uint8_t { parse_status_error = 0x01 };

// Flag words of the compiler's own conversions.
enum : uint32_t { parse_flags_display = 0xA1, parse_flags_float_display = 0x90 };

// Outside test mode: the status byte (0x01 syntax error, 0x40 underflow,
// 0x80 overflow), also left in the accumulator. In test mode: the 1-based
// position of the first fault (length + 1 when the fault is the end), 0
// when there is none, returned under parse_return_position and otherwise
// stored in the accumulator (with 0 returned); without a fault the
// accumulator holds 0, or -1 after overflow, -2 after underflow.
extern "C" __attribute__((visibility("hidden"))) uint32_t
tmc_47a0(const uint8_t* text, uint32_t length, char* ebp, dec_acc* acc, uint32_t kind,
         const uint8_t* currency, uint32_t currency_length, uint32_t flags, const uint8_t* table);
