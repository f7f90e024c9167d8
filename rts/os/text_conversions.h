// Text conversions of the OS layer between UTF-8, UTF-16 (little-endian)
// and the ANSI and OEM code pages, over the one converter of
// platform/code_pages.h, and the case mapping of UTF-16 text.
#pragma once
#include <stdint.h>
#include "platform/code_pages.h"

enum : uint32_t {
    os_ccsid_utf8 = 1208,
};

enum : int {
    os_text_ok = 0,
    os_text_failed = 80,      // no converter for the code page
    os_text_no_memory = 105,
};

// Converts between the codes os_encoding_utf8, _utf16, _ansi and _oem.
// *target_length: the target's capacity in bytes on entry (0 only
// measures), the bytes produced (or needed) on return. Answers 0 done;
// 1 when the target is too small (nothing written, the needed length
// returned); 2 no memory; 3 for a pair that is not a conversion (the same
// code twice, or a code not listed), the target untouched. A character the
// target cannot hold becomes '?'.
int os_codeset_convert(const void* source, uint32_t source_length, int source_code, void* target,
                       uint32_t* target_length, int target_code);

// Multi-byte text (UTF-8 for CCSID 1208, else the OEM page when the current
// character set is OEM, else the ANSI page) to UTF-16. An empty source gives
// length 0. A target length of 0 only measures, in *length (characters).
// A target too short gets the first target_length bytes of the whole
// conversion and *length = target_length / 2; otherwise *length is the
// character count. Answers 0, 80 (no converter), 105 (no memory). The sixth
// word is not read.
int os_mb_to_utf16(const void* source, uint32_t source_length, uint32_t ccsid, void* target,
                   uint32_t target_length, const void* unused, uint32_t* length);
// UTF-16 to multi-byte text, the same way with *length in bytes. For a
// code page (not UTF-8), a character the page lacks becomes the default
// character when one is given, else '?'.
int os_utf16_to_mb(const void* source, uint32_t source_length, uint32_t ccsid, void* target,
                   uint32_t target_length, const char* default_char, uint32_t* length);

// Upper-cases (upper set) or lower-cases the length / 2 units of a UTF-16
// buffer in place by the simple-case table; surrogates stay as they are.
void os_utf16_case(void* text, uint32_t length, int upper);
