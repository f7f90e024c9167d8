// The conversion tables shared by the support routines, built at compile
// time from their rules.
#include "gencode/item_formats.h"

namespace {

// Valid packed bytes end at 0x99, so the reverse half fits above them: value 99 lands on index 156
// + 99 = 255, the last entry.
constexpr byte_table make_packed_byte_table()
{
    byte_table t{};
    for (unsigned b = 0; b < packed_to_value_entries; ++b) {
        const unsigned hi = b >> 4, lo = b & 0x0F;
        // 0x42 gives 10 * 4 + 2 = 42, while 0x1A gives 0 because its low nibble is no digit.
        t[b] = hi <= 9 && lo <= 9 ? static_cast<uint8_t>(10 * hi + lo) : 0;
    }
    for (unsigned v = 0; v < 100; ++v)
        t[value_to_packed_base + v] = static_cast<uint8_t>(((v / 10) << 4) | (v % 10));
    return t;
}

constexpr byte_table make_overpunch_decode()
{
    byte_table t{};
    // Starting from identity lets plain digits and bytes already holding an embedded sign pass
    // through unchanged.
    for (unsigned b = 0; b < 256; ++b)
        t[b] = static_cast<uint8_t>(b);
    for (unsigned d = 1; d <= 9; ++d) {
        t['A' + d - 1] = static_cast<uint8_t>(0x30 + d);
        // 'K' (d = 2) becomes 0x72: digit 2 with the 0x40 sign bit set.
        t['J' + d - 1] = static_cast<uint8_t>(0x70 + d);
    }
    t['{'] = 0x30;
    t['}'] = 0x70;
    return t;
}

// Low nibble 0 is the brace; 1-15 run on from 'A' (positive) or 'J' (negative).
constexpr uint8_t overpunch_letter(bool negative, unsigned nibble)
{
    if (nibble == 0)
        return negative ? '}' : '{';
    return static_cast<uint8_t>((negative ? 'J' : 'A') + nibble - 1);
}

constexpr byte_table make_overpunch_encode(bool negative_only)
{
    byte_table t{};
    for (unsigned b = 0; b < 256; ++b) {
        const bool negative = (b & 0x40) != 0;
        const unsigned nibble = b & 0x0F;
        // Only bit 0x40 and the low nibble count, so 0x42 and 0x72 both encode as 'K'.
        t[b] = !negative && negative_only ? static_cast<uint8_t>(0x30 + nibble) : overpunch_letter(negative, nibble);
    }
    return t;
}

constexpr byte_table make_offset_sign_decode()
{
    byte_table t{};
    for (unsigned b = 0; b < 256; ++b) {
        // A negative digit 3 arrives as 0x23 or 0x43, and either becomes 0x73.
        const bool negative = (b >= 0x20 && b <= 0x2F) || (b >= 0x40 && b <= 0x4F);
        t[b] = static_cast<uint8_t>((negative ? 0x70 : 0x30) + (b & 0x0F));
    }
    return t;
}

} // namespace

// The header's extern declarations give these constexpr tables external linkage; without them each
// would be local to this file.
constexpr byte_table packed_byte_table = make_packed_byte_table();
constexpr byte_table overpunch_decode = make_overpunch_decode();
constexpr byte_table overpunch_encode = make_overpunch_encode(false);
constexpr byte_table overpunch_negative_only_encode = make_overpunch_encode(true);
constexpr byte_table offset_sign_decode = make_offset_sign_decode();

static_assert(packed_byte_table[0x99] == 99 && packed_byte_table[0x9A] == 0 && packed_byte_table[0xFF] == 0x99,
              "packed byte 0x99 is 99; the last entry is the packed form of 99");
static_assert(overpunch_encode[0x40 + 15] == 'X' && overpunch_encode[15] == 'O', "overpunch letters run to O and X");
