// Multiplication and division of the decimal accumulators of a
// generated-code frame: accumulator 2 := accumulator 2 x or / accumulator 1.
#pragma once
#include <stdint.h>

// Returns the mode's bits 0x18.
uint32_t acc_multiply(char* fp, uint32_t mode);
// To q quotient digits; q = 0 means down to the place of the alignment (at
// most 39). Returns 1 when the divisor was zero, else 0.
uint32_t acc_divide(char* fp, uint32_t mode, int q, int alignment);
// To 39 digits, or 32 in mode 2.
uint32_t acc_divide_mode(char* fp, uint32_t mode);
