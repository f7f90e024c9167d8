// Fixed-width digits and the null-safe copy.
#include "iface/small_copies.h"
#include <string.h>

// Fills from the right with leading zeros and no NUL; higher digits are dropped: width 3 turns
// 1234 into "234".
void uint_to_digits(uint32_t value, char* target, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        target[i] = char('0' + value % 10);
        value /= 10;
    }
}

void mem_copy_nonnull(void* target, const void* source, size_t length)
{
    if (target && source)
        memmove(target, source, length);
}
