// Display items moved, compared, added and subtracted in place, digit by
// digit, when the compiler has lined their decimal points up by address.
// Moves and comparisons take start addresses, arithmetic end addresses. ECX
// is the source (or operand 1) length in digits, EBX the destination's
// length minus the source's, or the destination's or operand 2's length
// where marked.
#include "gencode/decimal_direct.h"
#include "gencode/item_formats.h"
#include "gencode_routines.h"

namespace {

int count(uint32_t n) { return static_cast<int32_t>(n) < 0 ? 0 : static_cast<int>(n); }
int dest_count(uint32_t ecx, uint32_t ebx) { return count(ecx + ebx); }

// d > 0: d zero digits, then the source; d <= 0: the source without its first
// -d digits; then t zero digits (decimal places the destination adds).
void move_display(const uint8_t* src, uint8_t* dst, int n, int length, int t, uint8_t zero)
{
    const int fill = length > n ? length - n : 0;
    for (int i = 0; i < fill; ++i)
        dst[i] = zero;
    for (int i = fill; i < length; ++i)
        dst[i] = src[n - length + i];
    for (int i = 0; i < t; ++i)
        dst[length + i] = zero;
}

// The move with a trailing embedded sign: the sign byte (the last) kept and
// the other digits' zones normalized, or the sign removed.
void move_signed_display(const uint8_t* src, uint8_t* dst, int n, int length, bool keep_sign)
{
    move_display(src, dst, n, length, 0, ascii_zero);
    for (int i = 0; i < length; ++i) {
        const bool last = i == length - 1;
        if (last != keep_sign)
            dst[i] = static_cast<uint8_t>(ascii_zero | (dst[i] & 0x0F));
    }
}

int32_t compare_unsigned(const uint8_t* a, int na, const uint8_t* b, int nb, uint8_t zero)
{
    return compare_aligned([=](int j) -> unsigned { return a[na - 1 - j]; }, na,
                           [=](int j) -> unsigned { return b[nb - 1 - j]; }, nb, [=](int) -> unsigned { return zero; });
}

// Trailing embedded sign: the last digits compare by their low nibbles, the
// others as bytes; different signs are equal only when both values are zero.
int32_t compare_signed(const uint8_t* a, int na, const uint8_t* b, int nb, uint8_t zero)
{
    auto digit = [](const uint8_t* p, int n) {
        return [=](int j) -> unsigned { return j == 0 ? p[n - 1] & 0x0Fu : p[n - 1 - j]; };
    };
    auto filler = [=](int j) -> unsigned { return j == 0 ? 0u : zero; };
    const int32_t magnitude = compare_aligned(digit(a, na), na, digit(b, nb), nb, filler);
    const bool a_negative = na > 0 && embedded_sign_negative(a[na - 1]);
    const bool b_negative = nb > 0 && embedded_sign_negative(b[nb - 1]);
    if (a_negative == b_negative)
        return a_negative ? -magnitude : magnitude;
    const bool a_zero = compare_aligned(digit(a, na), na, filler, 0, filler) == 0;
    const bool b_zero = compare_aligned(digit(b, nb), nb, filler, 0, filler) == 0;
    if (a_zero && b_zero)
        return 0;
    return a_negative ? 1 : -1;
}

void add_display(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, uint8_t zero)
{
    add_magnitudes(display_digits{edi, dest_count(ecx, ebx), zero}, display_digits{esi, count(ecx), zero});
}

void abs_difference_display(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, uint8_t zero)
{
    subtract_magnitudes(display_digits{edi, dest_count(ecx, ebx), zero}, display_digits{esi, count(ecx), zero});
}

// Trailing embedded signs; a zero result is positive. ASCII: a negative sign
// byte gets 0x40 added; EBCDIC: the sign byte's zone becomes D or C.
void add_signed_display(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, uint8_t zero, bool subtract)
{
    const display_digits dst{edi, dest_count(ecx, ebx), zero}, src{esi, count(ecx), zero};
    if (dst.count == 0)
        return;
    const bool src_negative = src.count > 0 && embedded_sign_negative(esi[-1]);
    const bool dst_negative = embedded_sign_negative(edi[-1]);
    const bool negative = add_signed(dst, dst_negative, src, src_negative, subtract) && !digits_zero(dst);
    dst.put(0, dst.get(0));
    if (zero == ascii_zero)
        edi[-1] = static_cast<uint8_t>(edi[-1] + (negative ? ascii_negative_zone_add : 0));
    else
        edi[-1] &= negative ? 0xDF : 0xCF;
}

} // namespace

uint32_t tmc_2201(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    move_display(esi, edi, count(ecx), dest_count(ecx, ebx), 0, ascii_zero);
    return 0;
}

uint32_t tmc_2202(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, uint32_t edx)
{
    move_display(esi, edi, count(ecx), dest_count(ecx, ebx), count(edx), ascii_zero);
    return 0;
}

uint32_t tmc_2203(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    move_signed_display(esi, edi, count(ecx), count(ebx), true);
    return 0;
}

uint32_t tmc_2204(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    move_signed_display(esi, edi, count(ecx), count(ebx), false);
    return 0;
}

uint32_t tmc_2205(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    move_display(esi, edi, count(ecx), dest_count(ecx, ebx), 0, ebcdic_zero);
    return 0;
}

uint32_t tmc_2206(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, uint32_t edx)
{
    move_display(esi, edi, count(ecx), dest_count(ecx, ebx), count(edx), ebcdic_zero);
    return 0;
}

uint32_t tmc_2302(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return static_cast<uint32_t>(compare_unsigned(esi, count(ecx), edi, count(ebx), ascii_zero));
}

uint32_t tmc_2306(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return static_cast<uint32_t>(compare_unsigned(esi, count(ecx), edi, count(ebx), ebcdic_zero));
}

uint32_t tmc_2402(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return static_cast<uint32_t>(compare_signed(esi, count(ecx), edi, count(ebx), ascii_zero));
}

uint32_t tmc_2406(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return static_cast<uint32_t>(compare_signed(esi, count(ecx), edi, count(ebx), ebcdic_zero));
}

uint32_t tmc_2502(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    add_display(esi, edi, ecx, ebx, ascii_zero);
    return 0;
}

uint32_t tmc_2510(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    add_display(esi, edi, ecx, ebx, ebcdic_zero);
    return 0;
}

uint32_t tmc_2602(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    abs_difference_display(esi, edi, ecx, ebx, ascii_zero);
    return 0;
}

uint32_t tmc_2610(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    abs_difference_display(esi, edi, ecx, ebx, ebcdic_zero);
    return 0;
}

uint32_t tmc_2702(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    add_signed_display(esi, edi, ecx, ebx, ascii_zero, false);
    return 0;
}

uint32_t tmc_2705(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    add_signed_display(esi, edi, ecx, ebx, ascii_zero, true);
    return 0;
}

uint32_t tmc_2710(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    add_signed_display(esi, edi, ecx, ebx, ebcdic_zero, false);
    return 0;
}

uint32_t tmc_2713(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    add_signed_display(esi, edi, ecx, ebx, ebcdic_zero, true);
    return 0;
}

GENCODE_EXPORTS_tmc_2201
GENCODE_EXPORTS_tmc_2203
GENCODE_EXPORTS_tmc_2204
GENCODE_EXPORTS_tmc_2205
