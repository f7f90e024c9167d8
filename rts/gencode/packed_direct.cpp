// Packed items compared, added and subtracted in place, two digits a byte,
// by end address; ECX is the source (or operand 1) length in bytes, EBX the
// destination's length minus the source's, or operand 2's length.
#include "gencode/decimal_direct.h"
#include "gencode/item_formats.h"
#include "gencode_routines.h"

namespace {

int count(uint32_t n) { return static_cast<int32_t>(n) < 0 ? 0 : static_cast<int>(n); }
bool sign_negative(const uint8_t* end, int bytes) { return bytes > 0 && packed_sign_nibble_negative(end[-1] & 0x0F); }

int32_t compare_packed(uint8_t* a_end, int a_bytes, uint8_t* b_end, int b_bytes)
{
    const packed_digits a = packed_digits::of(a_end, a_bytes), b = packed_digits::of(b_end, b_bytes);
    auto zero = [](int) -> unsigned { return 0; };
    auto digit_of = [](const packed_digits& v) { return [v](int j) { return v.get(j); }; };
    const bool a_negative = sign_negative(a_end, a_bytes), b_negative = sign_negative(b_end, b_bytes);
    if (a_negative != b_negative) {
        if (digits_zero(a) && digits_zero(b))
            return 0;
        return a_negative ? 1 : -1;
    }
    const int32_t magnitude = compare_aligned(digit_of(a), a.count, digit_of(b), b.count, zero);
    return a_negative ? -magnitude : magnitude;
}

// An unsigned destination keeps its sign nibble; a signed one gets D for a
// negative non-zero result, C otherwise.
void add_packed(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx, bool subtract, bool signed_dest)
{
    const int src_bytes = count(ecx), dst_bytes = count(ecx + ebx);
    if (dst_bytes == 0)
        return;
    const packed_digits dst = packed_digits::of(edi, dst_bytes), src = packed_digits::of(esi, src_bytes);
    const bool negative = add_signed(dst, sign_negative(edi, dst_bytes), src, sign_negative(esi, src_bytes), subtract);
    if (signed_dest) {
        const uint8_t nibble = negative && !digits_zero(dst) ? packed_sign_negative : packed_sign_positive;
        edi[-1] = static_cast<uint8_t>((edi[-1] & 0xF0) | nibble);
    }
}

} // namespace

uint32_t tmc_2802(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    return static_cast<uint32_t>(compare_packed(esi, count(ecx), edi, count(ebx)));
}

uint32_t tmc_2902(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    add_packed(esi, edi, ecx, ebx, false, false);
    return 0;
}

uint32_t tmc_2905(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    add_packed(esi, edi, ecx, ebx, true, false);
    return 0;
}

uint32_t tmc_2908(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    add_packed(esi, edi, ecx, ebx, false, true);
    return 0;
}

uint32_t tmc_2911(uint8_t* esi, uint8_t* edi, uint32_t ecx, uint32_t ebx)
{
    add_packed(esi, edi, ecx, ebx, true, true);
    return 0;
}
