// Exponentiation and square roots of the accumulators of a generated-code
// frame: accumulator 2 := accumulator 2 ** accumulator 1, and accumulator 2
// := its square root. The mode argument is laid out like the kind byte.
#pragma once
#include <stdint.h>

// Returns accumulator 2's status byte afterwards.
uint32_t acc_power(char* fp, uint32_t mode);
// Decimal root, exact and truncated to 39 digits (32 in mode 2); a floating
// form or mode 0 takes the floating root. Returns the status byte.
uint32_t acc_square_root(char* fp, uint32_t mode);
// Accumulator 2 in floating form (converted when needed) := its root;
// status 0x04 for a negative value. Returns its kind and status.
uint32_t acc_float_square_root(char* fp);
