// The built-in code sets: for each, a 512-byte block per variant, the
// EBCDIC-to-ASCII table followed by the ASCII-to-EBCDIC table (generated
// from tools/codeset_tables.tsv). Row 437 is CCSID 037 and ISO 8859-1.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct rt_codeset_row {
    uint16_t number;
    uint8_t double_byte;
    const uint8_t* plain;
    const uint8_t* euro;   // the plain block when the row has no euro block of its own
};

extern const rt_codeset_row rt_codeset_rows[];
extern const uint32_t rt_codeset_row_count;

enum : uint32_t { rt_codeset_037 = 437 };

// The row of a code-set number, or null.
inline const rt_codeset_row* rt_codeset_find(uint32_t number)
{
    for (uint32_t i = 0; i < rt_codeset_row_count; ++i)
        if (rt_codeset_rows[i].number == number)
            return &rt_codeset_rows[i];
    return nullptr;
}

// The CCSID 037 pair: EBCDIC to ISO 8859-1, and back.
inline const uint8_t* rt_ebcdic_to_ascii_037() { return rt_codeset_find(rt_codeset_037)->plain; }
inline const uint8_t* rt_ascii_to_ebcdic_037() { return rt_codeset_find(rt_codeset_037)->plain + 256; }
