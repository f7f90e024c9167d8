// Addition, subtraction and comparison of the decimal accumulators of a
// generated-code frame. The mode argument is laid out like the kind byte:
// bits 0-2 the mode, 0x08 the standard exponent range, 0x20 rounding before
// a comparison, 0x40 negation of accumulator 1.
#pragma once
#include <stdint.h>
#include "gencode/item_layouts.h"

// Accumulator 2 := accumulator 2 + accumulator 1 (negated under 0x40).
// Returns +1, 0 or -1, the sign of the result (0: zero, or nothing done).
int acc_add_registers(dec_acc* acc1, dec_acc* acc2, uint32_t mode);
int acc_add(char* fp, uint32_t mode);

// +1 when accumulator 2 is greater, 0 when equal, -1 when less.
int acc_compare(char* fp, uint32_t mode);
int acc_compare_default(char* fp);

// The status bytes merged into accumulator 2's; true when the merged status
// stops the arithmetic.
inline bool acc_merge_status(const dec_acc* acc1, dec_acc* acc2)
{
    acc2->status |= acc1->status;
    return (acc2->status & acc_status_stops_arithmetic) != 0;
}

// The exponent range check of a result exponent e: overflow gives status
// 0x80 and E = 0xFFFF, underflow status 0x40 and E = 1.
inline void acc_set_checked_exponent(dec_acc* a, int e, uint32_t mode)
{
    const bool standard = (mode & acc_range_mask) == acc_range_standard;
    if (standard ? e > int{acc_exponent_std_max} : e >= int{acc_exponent_overflow}) {
        a->status |= acc_status_overflow;
        a->exponent = acc_exponent_overflow;
    } else if (standard ? e < int{acc_exponent_std_min} : e < 2) {
        a->status |= acc_status_underflow;
        a->exponent = 1;
    } else {
        a->exponent = static_cast<uint16_t>(e);
    }
}

// Digit 40, or in mode 2 digits 33-40, cleared.
inline void acc_clear_precision(dec_acc* a, uint32_t mode)
{
    if ((mode & acc_mode_mask) == acc_mode_dec32)
        a->digits[0] = 0;
    else
        a->digits[0] &= ~uint32_t{0xF};
}
