// One work slot by another: B := A x B and B := B / A.
#include "gencode/slot_routines.h"
#include "gencode_routines.h"

void tmc_6501(char* fp)
{
    arith_work_area* w = work_area_of(fp);
    slot_put(w->slot_b, slot_get(w->slot_a) * slot_get(w->slot_b));
}

// Division by zero leaves slot B alone and answers 1: the stub's flags then
// show the size error to the generated code.
uint32_t tmc_6601(char* fp)
{
    arith_work_area* w = work_area_of(fp);
    const uint64_t divisor = slot_get(w->slot_a);
    if (divisor == 0)
        return 1;
    slot_put(w->slot_b, slot_get(w->slot_b) / divisor);
    return 0;
}

// Signed, truncated toward zero, on magnitudes: -2^63 / -1 wraps to -2^63.
uint32_t tmc_6602(char* fp)
{
    arith_work_area* w = work_area_of(fp);
    const uint64_t a = slot_get(w->slot_a), b = slot_get(w->slot_b);
    if (a == 0)
        return 1;
    const bool a_negative = (a >> 63) != 0, b_negative = (b >> 63) != 0;
    const uint64_t q = (b_negative ? 0 - b : b) / (a_negative ? 0 - a : a);
    slot_put(w->slot_b, a_negative != b_negative ? 0 - q : q);
    return 0;
}

// Exported names of these routines.
GENCODE_EXPORTS_tmc_6501
GENCODE_EXPORTS_tmc_6601
