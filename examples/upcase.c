/* UPCASE: a program built as a shared object (upcase.so), found along
   COBPATH when EXAMPLE CALLs it.
   CALL "UPCASE" USING text total: the text's letters a-z, up to its NUL,
   become capitals, and UPCASE adds its part to TOTAL (a PIC S9(7)V99 COMP-3
   item, 5 bytes): one for each letter it changed. TOTAL may be OMITTED.
   Answers how many letters changed. */
#include <stdint.h>

enum { total_bytes = 5, total_digits = 2 * total_bytes - 1 };

/* TOTAL += units (whole units: the item has two decimal places). A sum
   past the item's nine digits keeps its low-order digits, as ADD without
   ON SIZE ERROR may. A negative TOTAL is left as it is. */
static void add_units(uint8_t* total, uint32_t units)
{
    if ((total[total_bytes - 1] & 0x0F) == 0x0D || (total[total_bytes - 1] & 0x0F) == 0x0B)
        return;
    uint32_t carry = units * 100;
    for (int d = total_digits - 1; d >= 0; --d) {   /* digit 0 is the top nibble of byte 0 */
        uint8_t* byte = &total[d / 2];
        int high = (d % 2) == 0;
        uint32_t digit = high ? (*byte >> 4) : (*byte & 0x0F);
        if (digit > 9)
            digit = 0;
        digit += carry % 10;
        carry = carry / 10 + digit / 10;
        digit %= 10;
        *byte = high ? (uint8_t)((*byte & 0x0F) | (digit << 4)) : (uint8_t)((*byte & 0xF0) | digit);
    }
    total[total_bytes - 1] = (uint8_t)((total[total_bytes - 1] & 0xF0) | 0x0C);
}

__attribute__((visibility("default"))) int UPCASE(char* text, uint8_t* total)
{
    int changed = 0;
    for (; *text; ++text) {
        if (*text >= 'a' && *text <= 'z') {
            *text = (char)(*text - 'a' + 'A');
            ++changed;
        }
    }
    if (total)
        add_units(total, (uint32_t)changed);
    return changed;
}
