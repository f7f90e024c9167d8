// Decimal carry and borrow fix-ups after the compiler's inline digit
// arithmetic (family 68xx). EDI addresses the last digit, which has just
// been raised past 9 or lowered below 0; ECX counts the digits before it.
// Each returns 1 when the carry or borrow ran out past the first digit.
#include "gencode/item_formats.h"
#include "gencode_routines.h"

namespace {

// Every digit the carry reaches is left 0-9, the last one always. A carry
// out of the first digit is dropped (99 + 1 kept in two digits is 00) and
// answered with 1.
uint32_t carry(uint8_t* last, uint32_t before, uint8_t zero)
{
    const int n = static_cast<int32_t>(before) < 0 ? 0 : static_cast<int32_t>(before);
    uint8_t* p = last;
    for (int i = 0;; ++i) {
        const int digit = *p - zero;
        if (digit <= 9)
            return 0;
        *p = static_cast<uint8_t>(zero + digit % 10);
        if (i == n)
            return 1;
        --p;
        *p = static_cast<uint8_t>(*p + digit / 10);
    }
}

uint32_t borrow(uint8_t* last, uint32_t before, uint8_t zero)
{
    const int n = static_cast<int32_t>(before) < 0 ? 0 : static_cast<int32_t>(before);
    uint8_t* p = last;
    for (int i = 0; i < n && *p < zero; ++i) {
        *p = static_cast<uint8_t>(*p + 10);
        --p;
        *p = static_cast<uint8_t>(*p - 1);
    }
    if (*p >= zero)
        return 0;
    // The borrow passed the first digit: the result is minus at most one
    // digit, so its magnitude is the ten's complement of the last digit.
    *p = static_cast<uint8_t>(*p + 10);
    for (uint8_t* q = last - n; q < last; ++q)
        *q = zero;
    *last = static_cast<uint8_t>(zero + (10 - (*last - zero)) % 10);
    return 1;
}

} // namespace

uint32_t tmc_6801(uint8_t* last, uint32_t before) { return carry(last, before, ascii_zero); }
uint32_t tmc_6802(uint8_t* last, uint32_t before) { return borrow(last, before, ascii_zero); }
uint32_t tmc_6803(uint8_t* last, uint32_t before) { return carry(last, before, ebcdic_zero); }
uint32_t tmc_6804(uint8_t* last, uint32_t before) { return borrow(last, before, ebcdic_zero); }
