// Text conversion between the run-time's encodings: UTF-8, UTF-16
// little-endian and the "ANSI" and "OEM" code pages, which are settings
// (Windows-1252 and 437 unless set). Code pages go through iconv. A
// character the target cannot hold becomes '?', and a malformed UTF-8 or
// UTF-16 sequence becomes U+FFFD, so a conversion never stops half way.
#pragma once
#include <stdint.h>

enum : int {
    os_encoding_utf8 = 0,
    os_encoding_utf16 = 1,   // little-endian
    os_encoding_ansi = 3,
    os_encoding_oem = 5,
};

enum : int {
    os_convert_ok = 0,
    os_convert_too_small = 1,
    os_convert_no_memory = 2,
    os_convert_unsupported = 3,
};

// The code pages now set (1252 and 437 until a setter changes them).
int plat_ansi_code_page();
int plat_oem_code_page();
// Sets a code page; one that iconv cannot convert is refused (false) and
// the setting stays as it was.
bool plat_ansi_set_code_page(int code_page);
bool plat_oem_set_code_page(int code_page);

// Converts `length` bytes. *target_length: on entry the capacity (0 asks
// only for the length), on return the bytes needed or produced. Answers 0;
// 1 when the capacity is too small (nothing is written, the needed length
// is returned); 2 when memory runs out; 3 for an encoding not listed above.
int os_codepage_convert(const void* source, uint32_t length, int source_encoding, void* target,
                        uint32_t* target_length, int target_encoding);

// One character (a Unicode code point) in the given code page, through the
// same iconv conversion: the bytes written to out (at most `capacity`), or 0
// when the page cannot be converted to, lacks the character, or the form
// does not fit.
uint32_t plat_code_page_encode_char(int code_page, uint32_t code_point, uint8_t* out, uint32_t capacity);
