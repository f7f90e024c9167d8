// Register operations on the accumulators: exchange, negation, absolute
// value, and a zero accumulator 1 made one.
#include "gencode/acc_load_store.h"
#include "gencode/acc_primitives.h"
#include "gencode_routines.h"

uint32_t tmc_4003(char* ebp)
{
    dec_acc* a = &work_area_of(ebp)->acc1;
    bool zero = a->exponent == 0;
    if (acc_is_floating(a))
        zero = float_form_value(a) == 0;
    if (acc_is_fixed(a))
        zero = (a->digits[0] | a->digits[1] | a->digits[2] | a->digits[3] | a->digits[4]) == 0;
    if (zero)
        acc_set_one(a, acc_mode_dec39);
    return 0;
}
GENCODE_EXPORTS_tmc_4003

uint32_t tmc_4405(char* ebp)
{
    arith_work_area* w = work_area_of(ebp);
    const dec_acc one = w->acc1;
    w->acc1 = w->acc2;
    w->acc2 = one;
    return 0;
}
GENCODE_EXPORTS_tmc_4405

// Negation flips the sign bit (the double's too in floating form): a zero
// may become a negative zero.
uint32_t tmc_4406(char* ebp)
{
    dec_acc* a = &work_area_of(ebp)->acc2;
    if (acc_is_floating(a)) {
        float_form_put(a, -float_form_value(a));
        return a->kind;
    }
    a->kind ^= acc_kind_negative;
    return a->kind;
}
GENCODE_EXPORTS_tmc_4406

uint32_t tmc_4407(char* ebp)
{
    dec_acc* a = &work_area_of(ebp)->acc2;
    if (acc_is_floating(a)) {
        float_form_put(a, fabs(float_form_value(a)));
        return a->kind;
    }
    a->kind &= static_cast<uint8_t>(~acc_kind_negative);
    return a->kind;
}
