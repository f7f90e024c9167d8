// The characters numeric editing, de-editing and numeric-string parsing
// need, in ASCII and EBCDIC, as one array. Each routine takes the address
// of one 10-byte character table (or of one 13-byte edit set, which starts
// with the same ten characters) and tells the code set by its zero
// character: 0xF0 means EBCDIC. Only the indexes below are ever read.
#pragma once
#include <stdint.h>

// Index of each character within a table or edit set.
enum edit_char : unsigned {
    edit_char_space = 0,       // B insertion; also the fill of Z
    edit_char_sign_space = 1,  // what a "-" sign position shows when positive
    edit_char_plus = 2,
    edit_char_zero = 3,        // the 0 insertion and the first digit
    edit_char_nine = 4,
    edit_char_asterisk = 5,
    edit_char_minus = 6,
    edit_char_upper_e = 7,
    edit_char_lower_e = 8,
    edit_char_slash = 9,
    // The edit sets add three more.
    edit_char_at_1 = 10,
    edit_char_at_2 = 11,
    edit_char_upper_n = 12,
};

enum : unsigned {
    edit_char_table_size = 10,
    edit_set_size = 13,
    // Offsets in edit_characters.
    edit_ascii_table = 0,
    edit_ebcdic_table = 10,
    edit_ascii_set = 20,
    edit_ebcdic_set = 33,
    edit_characters_size = 46,
};

// ASCII table, EBCDIC table, ASCII edit set, EBCDIC edit set.
extern const uint8_t edit_characters[edit_characters_size];

inline const uint8_t* ascii_char_table() { return edit_characters + edit_ascii_table; }
inline const uint8_t* ebcdic_char_table() { return edit_characters + edit_ebcdic_table; }
inline const uint8_t* ascii_edit_set() { return edit_characters + edit_ascii_set; }
inline const uint8_t* ebcdic_edit_set() { return edit_characters + edit_ebcdic_set; }
inline const uint8_t* char_table_for(bool ebcdic) { return ebcdic ? ebcdic_char_table() : ascii_char_table(); }
inline const uint8_t* edit_set_for(bool ebcdic) { return ebcdic ? ebcdic_edit_set() : ascii_edit_set(); }

inline bool char_table_is_ebcdic(const uint8_t* table) { return table[edit_char_zero] == 0xF0; }
inline bool char_is_digit(const uint8_t* table, uint8_t c)
{
    return c >= table[edit_char_zero] && c <= table[edit_char_nine];
}

// EBCDIC lower-case letters (0x81-0x89, 0x91-0x99, 0xA2-0xA9) to upper case
// by setting bit 0x40; every other byte is left as it is.
inline uint8_t ebcdic_fold_upper(uint8_t c)
{
    bool lower = (c >= 0x81 && c <= 0x89) || (c >= 0x91 && c <= 0x99) || (c >= 0xA2 && c <= 0xA9);
    return lower ? static_cast<uint8_t>(c | 0x40) : c;
}
