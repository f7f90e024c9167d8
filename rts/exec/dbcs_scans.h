// Double-byte character scans for the class tests and moves of generated
// code: how many bytes at the start of an item are spaces or valid
// double-byte characters, and whether a pair of bytes is one character.
// They read the settings record below and the program's frame; they take no
// lock, read no thread area and allocate nothing. The generated-code frame
// and program records are those of tarnrun/program_record.h.
#pragma once
#include <stdint.h>
#include "tarnrun/program_record.h"

// Run-time settings of the scans, all off until start-up fills them in.
struct dbcs_settings {
    int32_t code_page_kind;       // dbcs_kind_double when a double-byte code page is active
    uint8_t double_byte_space;    // spaces are the program's double-byte space, not 0x20
    uint8_t national_printable;   // printable non-ASCII bytes (0xA0-0xFF) are national characters
    uint8_t reserved[2];
};
static_assert(sizeof(dbcs_settings) == 8, "two words");
enum : int32_t { dbcs_kind_double = 2 };

extern dbcs_settings dbcs_settings_record;

// Whether a program was compiled with a double-byte space of its own (its
// header's kind 0x2000); such a program does not take two single-byte
// spaces as one double-byte space. By default the header's bit answers;
// tests can set the query (null restores that default).
using dbcs_own_space_query = bool (*)(const gen_program_record* program);
void dbcs_set_own_space_query(dbcs_own_space_query query);
bool dbcs_program_has_own_space(const gen_program_record* program);

// The one-record argument of dbcs_char_test.
struct dbcs_char_query {
    const uint8_t* text;    // two bytes to test
    int32_t remaining;      // bytes left in the item (a pair needs 2)
    int32_t* flag;          // out: 1 for two single-byte spaces, else 0
    gen_frame* frame;       // the frame area 0x38 below the frame pointer
};
static_assert(sizeof(dbcs_char_query) == 16, "four words");

extern "C" {
// 1 when the pair is one double-byte character, 00 00, FF FF or the
// program's own double-byte space (flag 0), or two single-byte spaces
// (flag 1; answered 0 instead when the program has its own space);
// 0 when the first byte is a single-byte character.
int32_t dbcs_char_test(const dbcs_char_query* query);
// Leading spaces (unless the double-byte-space setting is on), double-byte
// characters, and printable non-ASCII bytes when the national setting is on.
int32_t dbcs_class_length(const uint8_t* text, int32_t length);
// Leading spaces (unless the double-byte-space setting is on) and, with a
// double-byte code page active, double-byte characters.
int32_t dbcs_mixed_scan(const uint8_t* text, int32_t length);
// Leading spaces (the program's double-byte space pair when the setting is
// on, else the single 0x20) and EUC pairs (B0-FE, A1-FE).
int32_t dbcs_scan_kind2(const uint8_t* text, int32_t length, char* frame_pointer);
// The same spaces and, with a double-byte code page active, Shift-JIS
// characters (first byte 88-9F or E0-FC, less EE followed by a byte above
// EC and FA followed by a byte below 5C).
int32_t dbcs_scan_mbcs(const uint8_t* text, int32_t length, char* frame_pointer);
// EBCDIC double-byte text: 0 for an odd length, else the bytes of leading
// pairs 40 40 or (41-7F, 41-FE) ...
int32_t ebcdic_dbcs_scan_narrow(const uint8_t* text, int32_t length);
// ... or, here, (41-FE, 41-FE).
int32_t ebcdic_dbcs_scan(const uint8_t* text, int32_t length);
}
