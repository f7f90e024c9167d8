// Scaling accumulator 2 by a power of ten: its exponent moves, its digits
// stay; a floating form is scaled as a double. The standard exponent range
// is not applied here.
#include "gencode/acc_load_store.h"
#include "gencode/acc_primitives.h"
#include "gencode_routines.h"

namespace {

// Zero, underflowed and overflowed values are left alone: the answer is E - 2.
dec_acc* scalable(char* fp, uint32_t& answer)
{
    dec_acc* a = &work_area_of(fp)->acc2;
    if (acc_is_fixed(a))
        acc_normalize(a);
    if (a->exponent < 2 || a->exponent == acc_exponent_overflow) {
        answer = uint32_t{a->exponent} - 2;
        return nullptr;
    }
    return a;
}

} // namespace

uint32_t acc2_scale_up(uint32_t n, char* ebp)
{
    if (acc_is_floating(&work_area_of(ebp)->acc2))
        return acc_float_scale(&work_area_of(ebp)->acc2, n, true);
    uint32_t answer = 0;
    dec_acc* a = scalable(ebp, answer);
    if (a == nullptr)
        return answer;
    const uint64_t e = uint64_t{a->exponent} + n;
    if (e > acc_exponent_overflow - 1) {
        a->status |= acc_status_overflow;
        a->exponent = acc_exponent_overflow;
    } else {
        a->exponent = static_cast<uint16_t>(e);
    }
    return a->exponent;
}

uint32_t acc2_scale_down(uint32_t n, char* ebp)
{
    if (acc_is_floating(&work_area_of(ebp)->acc2))
        return acc_float_scale(&work_area_of(ebp)->acc2, n, false);
    uint32_t answer = 0;
    dec_acc* a = scalable(ebp, answer);
    if (a == nullptr)
        return answer;
    const int64_t e = int64_t{a->exponent} - n;
    if (e > 1) {
        a->exponent = static_cast<uint16_t>(e);
    } else {
        a->status |= acc_status_underflow;
        a->exponent = 1;
    }
    return a->exponent;
}
