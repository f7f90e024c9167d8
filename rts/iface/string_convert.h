// String conversion between encodings, and Base64: `cobstringconvert` for
// C, `CBL_STRING_CONVERT` for COBOL, and the worker behind both that the
// configuration engine and the intrinsic functions call too.
#pragma once
#include <stdint.h>
#include "tarnrun/tarnrun.h"

// Encoding codes.
enum : uint32_t {
    string_utf8 = 0,
    string_utf16_le = 1,
    string_utf16_be = 2,
    string_ansi = 3,
    string_ebcdic = 4,
    string_oem = 5,
    string_base64 = 6,
    string_base64_ebcdic = 7,
    string_binary = 8,
};

// Result codes.
enum : int {
    string_ok = 0,
    string_too_small = 1,     // also a Base64 text that ends inside a group
    string_no_memory = 2,
    string_unsupported = 3,   // the pair of encodings (or a missing length word)
    string_not_base64 = 5,
};

enum : uint32_t { mem_key_string_convert = 450 };

// *target_length: on entry the capacity, 0 to ask only for the length; on
// return the bytes needed or produced. `flags` is not used.
int string_convert_worker(const void* source, uint32_t source_length, uint32_t source_encoding, void* target,
                          uint32_t* target_length, uint32_t target_encoding, uint32_t flags);
