// Display, unpacked and packed items of up to 9 digits to a 32-bit integer
// (subscripts, offsets, counters). EAX is the item's start, ECX its digit
// count (bytes for packed items). Digits are not validated; longer items
// wrap modulo 2^32.
#include "gencode/item_formats.h"
#include "gencode_routines.h"

namespace {

const uint8_t* item(uint32_t eax) { return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(eax)); }
int count(uint32_t ecx) { return static_cast<int32_t>(ecx) < 0 ? 0 : static_cast<int>(ecx); }

uint32_t digits_value(const uint8_t* p, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v * 10u + (p[i] & 0x0Fu);
    return v;
}

uint32_t with_sign(uint32_t magnitude, bool negative) { return negative ? 0u - magnitude : magnitude; }

// The sign rides on one digit byte, read through a decode table (identity for
// the plus-0x40 rule) with the zone rule; the digit is the decoded low nibble.
uint32_t embedded_sign_value(const uint8_t* p, int n, int sign_at, const byte_table* decode)
{
    if (n == 0)
        return 0;
    uint32_t v = 0;
    bool negative = false;
    for (int i = 0; i < n; ++i) {
        uint8_t b = p[i];
        if (i == sign_at) {
            if (decode)
                b = (*decode)[b];
            negative = embedded_sign_negative(b);
        }
        v = v * 10u + (b & 0x0Fu);
    }
    return with_sign(v, negative);
}

// Two digits a byte through the packed-byte table (a byte with a non-digit
// nibble counts as 00); the last byte gives its high nibble and the sign.
uint32_t packed_value_of(const uint8_t* p, int n, bool only_d_negative)
{
    if (n == 0)
        return 0;
    uint32_t v = 0;
    for (int i = 0; i + 1 < n; ++i)
        v = v * 100u + packed_value(p[i]);
    v = v * 10u + (p[n - 1] >> 4);
    const unsigned nibble = p[n - 1] & 0x0F;
    return with_sign(v, only_d_negative ? nibble == packed_sign_negative : packed_sign_nibble_negative(nibble));
}

// Plus-0x10 and minus-0x10 signs: the sign from the offset-sign decode of the
// sign byte, every digit from its byte's low nibble.
uint32_t offset_sign_value(const uint8_t* p, int n, int sign_at)
{
    return n == 0 ? 0 : with_sign(digits_value(p, n), embedded_sign_negative(offset_sign_decode[p[sign_at]]));
}

} // namespace

uint32_t display_to_int32(uint32_t eax, uint32_t ecx) { return digits_value(item(eax), count(ecx)); }

uint32_t tmc_3002(uint32_t eax, uint32_t ecx)
{
    return embedded_sign_value(item(eax), count(ecx), count(ecx) - 1, nullptr);
}

uint32_t tmc_3003(uint32_t eax, uint32_t ecx)
{
    const int n = count(ecx);
    return with_sign(digits_value(item(eax), n), separate_sign_negative(item(eax)[n]));
}

uint32_t tmc_3004(uint32_t eax, uint32_t ecx) { return embedded_sign_value(item(eax), count(ecx), 0, nullptr); }

uint32_t tmc_3005(uint32_t eax, uint32_t ecx)
{
    return with_sign(digits_value(item(eax) + 1, count(ecx)), separate_sign_negative(item(eax)[0]));
}

uint32_t tmc_3006(uint32_t eax, uint32_t ecx)
{
    const int n = count(ecx);
    return with_sign(digits_value(item(eax), n), unpacked_sign_byte_negative(item(eax)[n]));
}

uint32_t overpunch_trailing_to_int32(uint32_t eax, uint32_t ecx)
{
    return embedded_sign_value(item(eax), count(ecx), count(ecx) - 1, &overpunch_decode);
}

uint32_t overpunch_leading_to_int32(uint32_t eax, uint32_t ecx)
{
    return embedded_sign_value(item(eax), count(ecx), 0, &overpunch_decode);
}

uint32_t tmc_3106(uint32_t eax, uint32_t ecx) { return offset_sign_value(item(eax), count(ecx), count(ecx) - 1); }
uint32_t tmc_3107(uint32_t eax, uint32_t ecx) { return offset_sign_value(item(eax), count(ecx), 0); }

uint32_t tmc_3201(uint32_t eax, uint32_t ecx) { return packed_value_of(item(eax), count(ecx), false); }

uint32_t packed_nosign_to_int32(uint32_t eax, uint32_t ecx)
{
    uint32_t v = 0;
    const uint8_t* p = item(eax);
    for (int i = 0, n = count(ecx); i < n; ++i)
        v = v * 100u + packed_value(p[i]);
    return v;
}

uint32_t tmc_3204(uint32_t eax, uint32_t ecx) { return packed_value_of(item(eax), count(ecx), true); }
