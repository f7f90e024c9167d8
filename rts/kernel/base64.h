// Base64 (the standard alphabet and "=" padding), in ASCII or in the same
// characters' EBCDIC code points (CCSID 037).
#pragma once
#include <stdint.h>

enum : int { rt_base64_ok = 0, rt_base64_too_small = 1, rt_base64_invalid = 5 };

// *output_length: on entry the output's capacity, 0 to ask only for the
// length; on return the length needed or written. Answer 0, 1 when the
// capacity is too small (nothing is written), or 5 (decode only) for input
// that is not Base64: a character outside the alphabet, a group cut short,
// or anything but skipped characters after the padding. Carriage return
// and line feed (in EBCDIC also new-line 0x15) are skipped.
int rt_base64_encode(const void* input, uint32_t length, void* output, uint32_t* output_length, int ebcdic);
int rt_base64_decode(const void* input, uint32_t length, void* output, uint32_t* output_length, int ebcdic);

// The count of input characters that are not skipped (the encoded groups
// are whole when it is a multiple of 4).
uint32_t rt_base64_significant(const void* input, uint32_t length, int ebcdic);
