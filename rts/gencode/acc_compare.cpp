// Comparison of the decimal accumulators.
#include "gencode/acc_add_compare.h"
#include "gencode/acc_load_store.h"
#include "gencode/acc_primitives.h"
#include "gencode/item_formats.h"

int acc_compare(char* fp, uint32_t mode)
{
    arith_work_area* w = work_area_of(fp);
    dec_acc* acc1 = &w->acc1;
    dec_acc* acc2 = &w->acc2;
    if (acc_merge_status(acc1, acc2))
        return 0;
    if ((mode & acc_mode_mask) == 0 || acc_is_floating(acc1) || acc_is_floating(acc2))
        return acc_float_add(acc1, acc2, mode | acc_kind_negative);   // accumulator 2 keeps the difference
    if (acc_is_fixed(acc1))
        acc_normalize(acc1);
    if (acc_is_fixed(acc2))
        acc_normalize(acc2);
    if (mode & acc_mode_round38) {
        // Both rounded to 38 digits (31 in mode 2); accumulator 1's copy in the scratch.
        const int digits = (mode & acc_mode_mask) == acc_mode_dec32 ? 31 : 38;
        acc_round(acc2, acc2, mode, 20, digits);
        acc_round(acc1, &w->scratch, mode, 20, digits);
        acc2->status |= w->scratch.status;
        acc1 = &w->scratch;
    }
    const bool neg1 = acc_negative(acc1), neg2 = acc_negative(acc2);
    if (acc1->exponent == 0)
        return acc2->exponent == 0 ? 0 : (neg2 ? -1 : 1);
    if (acc2->exponent == 0 || neg1 != neg2)
        return neg1 ? 1 : -1;
    int magnitude;   // +1 when accumulator 2's magnitude is the larger
    if (acc1->exponent != acc2->exponent)
        magnitude = acc2->exponent > acc1->exponent ? 1 : -1;
    else
        magnitude = acc_compare_digits(acc1, acc2);
    return neg2 ? -magnitude : magnitude;
}

int acc_compare_default(char* fp)
{
    return acc_compare(fp, acc_mode_dec39);
}
