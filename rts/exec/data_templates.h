// Data template expansion: the compiler describes a program's initial
// Working-Storage as byte code (literals, fills, patterns, nested repeat
// groups, position changes, byte reversal and the character-set conversion
// of single items), which _kQddexpand runs into the data area.
#pragma once
#include <stdint.h>
#include "tarnrun/export.h"

// The template's codes (0-127: a literal of code + 1 bytes).
enum : uint8_t {
    dd_code_position = 128,   // number: the output goes to the area's start plus it
    dd_code_advance = 129,    // number: the output moves by it
    dd_code_fill = 130,       // number L, a byte: L copies of the byte
    dd_code_pattern = 131,    // numbers L and P, P + 1 bytes: L bytes of the repeated pattern
    dd_code_reverse = 132,    // the next literal goes in reverse order
    dd_code_group = 133,      // number C: a repeat group opens
    dd_code_group_end = 134,  // the innermost group's bytes are written C more times
    dd_code_end = 135,
    dd_code_header = 136,     // first code only: an options byte follows
    dd_code_convert = 137,    // a byte: the conversion code for the next literal, fill or pattern
};

enum : uint32_t {
    dd_option_fixed_numbers = 0x80,   // numbers are a count byte and that many + 1 bytes
    dd_option_conversion = 0x40,      // handed to the character-set conversion
    dd_group_depth = 20,
    dd_no_conversion = 256,
};

extern "C" {
// Expands the template into the area; a null template does nothing. A bad
// template raises run-time error 108, leaving the area partly written.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void _kQddexpand(uint8_t* area, const uint8_t* template_codes);

// The run-time's character-set conversion of one item: converts `length`
// source bytes from the code set that `code` names into the program's,
// storing the converted length; 0 when done. xe_charset_convert_repeat
// converts the unit and writes it repeatedly for `length` source bytes,
// the last copy cut short, storing the bytes written. No conversion code
// is defined yet: both answer 1 (not converted).
int xe_charset_convert(uint32_t code, uint32_t options, const uint8_t* source, uint32_t length, uint8_t* target,
                       uint32_t* converted);
int xe_charset_convert_repeat(uint32_t code, uint32_t options, const uint8_t* unit, uint32_t unit_length,
                              uint32_t length, uint8_t* target, uint32_t* written);
}

// The conversions the expansion calls (tests put fakes in their place).
struct dd_conversion_routines {
    int (*convert)(uint32_t code, uint32_t options, const uint8_t* source, uint32_t length, uint8_t* target,
                   uint32_t* converted);
    int (*convert_repeat)(uint32_t code, uint32_t options, const uint8_t* unit, uint32_t unit_length,
                          uint32_t length, uint8_t* target, uint32_t* written);
};
extern dd_conversion_routines dd_conversions;
