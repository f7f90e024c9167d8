// MOVE between alphanumeric items (family 06xx and the direct _tMcmovan):
// plain and justified moves with ASCII or EBCDIC padding, fills from a byte,
// an ALL literal or a figurative constant, and reversed copies. Operands
// are start addresses and byte lengths.
#include "gencode/move_alnum.h"
#include <string.h>
#include "gencode/item_formats.h"
#include "gencode_routines.h"

uint8_t* alnum_copy_padded(const uint8_t* source, uint8_t* destination, int32_t source_length,
                           int32_t destination_length, uint8_t pad)
{
    const int32_t s = source_length > 0 ? source_length : 0;
    const int32_t d = destination_length > 0 ? destination_length : 0;
    const int32_t n = s < d ? s : d;
    memmove(destination, source, static_cast<size_t>(n));
    memset(destination + n, pad, static_cast<size_t>(d - n));
    return destination + n;
}

void alnum_fill_repeated(const uint8_t* literal, uint8_t* destination, int32_t literal_length,
                         int32_t destination_length, uint8_t space)
{
    const int32_t d = destination_length > 0 ? destination_length : 0;
    if (literal_length <= 0) {
        memset(destination, space, static_cast<size_t>(d));
        return;
    }
    for (int32_t i = 0; i < d; ++i)
        destination[i] = literal[i % literal_length];
}

void alnum_copy_right(const uint8_t* source, uint8_t* destination, int32_t source_length,
                      int32_t destination_length, uint8_t pad)
{
    const int32_t s = source_length > 0 ? source_length : 0;
    const int32_t d = destination_length > 0 ? destination_length : 0;
    if (s >= d) {
        memmove(destination, source + (s - d), static_cast<size_t>(d));
        return;
    }
    memmove(destination + (d - s), source, static_cast<size_t>(s));
    memset(destination, pad, static_cast<size_t>(d - s));
}

namespace {

uint32_t address_word(const uint8_t* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The first min(lengths) destination bytes take the source from its last
// byte backwards; the rest is padding.
void reversed_copy_padded(const uint8_t* source, uint8_t* destination, int32_t s, int32_t d, uint8_t pad)
{
    const int32_t n = s < d ? s : d;
    for (int32_t i = 0; i < n; ++i)
        destination[i] = source[s - 1 - i];
    memset(destination + n, pad, static_cast<size_t>(d - n));
}

} // namespace

uint32_t tmc_0601(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return address_word(alnum_copy_padded(esi, edi, length_or_zero(ecx), length_or_zero(ebx), ascii_space));
}

uint32_t tmc_0602(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    alnum_fill_repeated(esi, edi, static_cast<int32_t>(ecx), length_or_zero(ebx), ascii_space);
    return address_word(edi + length_or_zero(ebx));
}

uint32_t tmc_0603(uint8_t* edi, uint32_t ebx, uint32_t edx)
{
    memset(edi, static_cast<uint8_t>(edx), static_cast<size_t>(length_or_zero(ebx)));
    return address_word(edi + length_or_zero(ebx));
}

uint32_t tmc_0604(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    alnum_copy_right(esi, edi, length_or_zero(ecx), length_or_zero(ebx), ascii_space);
    return address_word(edi + length_or_zero(ebx));
}

uint32_t tmc_0605(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return address_word(alnum_copy_padded(esi, edi, length_or_zero(ecx), length_or_zero(ebx), ebcdic_space));
}

uint32_t tmc_0608(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    alnum_copy_right(esi, edi, length_or_zero(ecx), length_or_zero(ebx), ebcdic_space);
    return address_word(edi + length_or_zero(ebx));
}

// The figurative constant's byte sits at 0x54 + EDX of the program record.
uint32_t tmc_0609(uint8_t* edi, uint32_t ebx, uint32_t edx, char* ebp)
{
    const uint8_t* record = reinterpret_cast<const uint8_t*>(program_record_of(ebp));
    const uint8_t fill = record[offsetof(gen_program_record, figurative_constants) + edx];
    memset(edi, fill, static_cast<size_t>(length_or_zero(ebx)));
    return address_word(edi + length_or_zero(ebx));
}

uint32_t tmc_0610(uint8_t* esi, uint8_t* edi, uint32_t ecx)
{
    const int32_t n = length_or_zero(ecx);
    reversed_copy_padded(esi, edi, n, n, ascii_space);
    return address_word(edi + n);
}

uint32_t tmc_0611(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    reversed_copy_padded(esi, edi, length_or_zero(ecx), length_or_zero(ebx), ascii_space);
    return address_word(edi + length_or_zero(ebx));
}

uint32_t tmc_0631(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    reversed_copy_padded(esi, edi, length_or_zero(ecx), length_or_zero(ebx), ebcdic_space);
    return address_word(edi + length_or_zero(ebx));
}

// When the source overlaps the copied destination range the copy goes one
// byte at a time upwards, as a byte-by-byte left-to-right move would (a
// field moved onto itself one byte to the right repeats its first byte).
void tmc_movan(const uint8_t* source, uint8_t* destination, int32_t source_length, int32_t fill_count,
               int32_t destination_length, uint32_t fill)
{
    const uint8_t b = static_cast<uint8_t>(fill);
    const int32_t d = destination_length > 0 ? destination_length : 0;
    const int32_t f = fill_count < 0 ? 0 : fill_count < d ? fill_count : d;
    memset(destination, b, static_cast<size_t>(f));
    if (d <= f)
        return;
    const int32_t s = source_length > 0 ? source_length : 0;
    const int32_t n = d - f < s ? d - f : s;
    uint8_t* to = destination + f;
    const uintptr_t src = reinterpret_cast<uintptr_t>(source), dst = reinterpret_cast<uintptr_t>(to);
    if (src < dst + static_cast<uintptr_t>(n) && dst < src + static_cast<uintptr_t>(n)) {
        // volatile: the byte order is the point, so no block copy may replace the loop.
        volatile uint8_t* out = to;
        const volatile uint8_t* in = source;
        for (int32_t i = 0; i < n; ++i)
            out[i] = in[i];
    } else {
        memcpy(to, source, static_cast<size_t>(n));
    }
    memset(to + n, b, static_cast<size_t>(d - f - n));
}

// Exported names of these routines.
GENCODE_EXPORTS_tmc_0601
GENCODE_EXPORTS_tmc_0602
GENCODE_EXPORTS_tmc_0603
GENCODE_EXPORTS_tmc_0604
GENCODE_EXPORTS_tmc_0605
GENCODE_EXPORTS_tmc_0608
GENCODE_EXPORTS_tmc_0609
GENCODE_EXPORTS_tmc_movan
