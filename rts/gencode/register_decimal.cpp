// Decimal arithmetic on items held in registers (families 78xx-81xx): the
// item's bytes in reverse order, so its last byte is the lowest byte of the
// word. Display words hold 4 digit bytes, display slots 8; packed words 7
// digit nibbles above the sign nibble, packed slots 15. Results are modulo
// the width, and a signed result whose digits are all zero is positive.
#include "gencode/item_formats.h"
#include "gencode/slot_routines.h"
#include "gencode_routines.h"

namespace {

// Performs decimal add, difference, subtract, negate, compare and scaling on operands that arrive
// as a 32-bit word or sit in a 64-bit work slot. Each exported routine binds one shared helper to
// a format constant. The helpers decode operands to binary integers, calculate there, and
// re-encode through compose, except that display scale-up builds its bytes itself and compare
// returns a plain number. Word routines take and return values directly, while slot routines reach
// their operands through the frame pointer and, compare apart, write the result back over one of
// them.
enum class coding : uint8_t { ascii, ebcdic, packed };

struct reg_format {
    // Drives the digit loops, the modulus and the cut-off for shift counts. The largest is 15, so
    // magnitudes and their sums stay far inside int64_t and power_of_ten is never indexed past its
    // table.
    int width;       // digits
    coding code;
};

constexpr reg_format ascii_word{4, coding::ascii}, ebcdic_word{4, coding::ebcdic};
constexpr reg_format ascii_slot{8, coding::ascii}, ebcdic_slot{8, coding::ebcdic};
constexpr reg_format packed_word{7, coding::packed}, packed_slot{15, coding::packed};

// The index is not checked here: callers keep n between 0 and the format's width.
uint64_t power_of_ten(int n) { return slot_power_of_ten[n]; }

// Digit 0 is the least significant. Packed digits start one nibble up because the sign nibble is
// lowest. In the ASCII word 0x31323334 (item "1234"), digit 0 is 4 and digit 3 is 1. The mask
// drops the zone but does not check that the nibble is 0 to 9.
unsigned digit_at(uint64_t v, reg_format f, int i)
{
    const int shift = f.code == coding::packed ? 4 * (i + 1) : 8 * i;
    return static_cast<unsigned>(v >> shift) & 0x0Fu;
}

uint64_t magnitude_of(uint64_t v, reg_format f)
{
    uint64_t m = 0;
    // Goes from the most significant digit down, so that each step can multiply what it has by
    // ten.
    for (int i = f.width - 1; i >= 0; --i)
        m = m * 10 + digit_at(v, f, i);
    return m;
}

// The sign lives in the lowest byte's zone (display) or the sign nibble.
bool negative_of(uint64_t v, reg_format f)
{
    if (f.code == coding::packed)
        return packed_sign_nibble_negative(static_cast<unsigned>(v) & 0x0Fu);
    return embedded_sign_negative(static_cast<uint8_t>(v));
}

// A negative zero comes out as plain 0, which is what lets compare treat both zeros as equal.
int64_t signed_of(uint64_t v, reg_format f)
{
    const int64_t m = static_cast<int64_t>(magnitude_of(v, f));
    return negative_of(v, f) ? -m : m;
}

// Called for display codings only; packed digits have no zone.
uint8_t plain_zone(reg_format f) { return f.code == coding::ebcdic ? 0xF0 : 0x30; }

// The digits of m (taken modulo the width) with a sign field: for display
// the lowest byte's zone, for packed the sign nibble; the other display
// bytes get the plain zone.
uint64_t compose(uint64_t m, reg_format f, unsigned sign_field)
{
    // Drops digits beyond the width: 12345 in an ASCII word with sign field 0x30 becomes 2345,
    // stored as 0x32333435.
    m %= power_of_ten(f.width);
    uint64_t v = 0;
    // Takes digits off the low end of m, so i = 0 is the units digit, the one whose byte carries
    // the sign in display formats.
    for (int i = 0; i < f.width; ++i) {
        const uint64_t d = m % 10;
        m /= 10;
        if (f.code == coding::packed)
            v |= d << (4 * (i + 1));
        else
            v |= (d | (i == 0 ? sign_field : plain_zone(f))) << (8 * i);
    }
    return f.code == coding::packed ? v | (sign_field & 0x0Fu) : v;
}

unsigned unsigned_field(reg_format f) { return f.code == coding::packed ? 0 : plain_zone(f); }

// The display values are zones, already in the high nibble, so compose can OR a digit into them:
// -5 in ASCII ends in 0x75, in EBCDIC 0xD5. The packed values are whole sign nibbles.
unsigned signed_field(reg_format f, bool negative)
{
    switch (f.code) {
    case coding::ascii: return negative ? 0x70 : 0x30;
    case coding::ebcdic: return negative ? 0xD0 : 0xC0;
    case coding::packed: return negative ? packed_sign_negative : packed_sign_positive;
    }
    return 0;
}

// Leaves the field in the position where compose expects it, so a sign can be copied from operand
// to result without being interpreted.
unsigned sign_field_of(uint64_t v, reg_format f)
{
    return f.code == coding::packed ? static_cast<unsigned>(v) & 0x0Fu : static_cast<unsigned>(v) & 0xF0u;
}

// Unsigned results: display results get plain zones, packed ones keep Y's nibble.
uint64_t unsigned_result(uint64_t m, reg_format f, uint64_t y)
{
    return compose(m, f, f.code == coding::packed ? sign_field_of(y, f) : unsigned_field(f));
}

uint64_t signed_result(int64_t r, reg_format f)
{
    // Negating in unsigned arithmetic avoids signed overflow. The reduction has to come before the
    // sign is chosen: -9999 - 1 in a four-digit word is -10000, which reduces to 0 and must be
    // written as positive.
    const uint64_t m = (r < 0 ? 0u - static_cast<uint64_t>(r) : static_cast<uint64_t>(r)) % power_of_ten(f.width);
    return compose(m, f, signed_field(f, r < 0 && m != 0));
}

uint64_t add_unsigned(uint64_t y, uint64_t x, reg_format f)
{
    return unsigned_result(magnitude_of(y, f) + magnitude_of(x, f), f, y);
}

// Gives the absolute difference, so the order of the operands does not affect the digits: 3 and 5
// give 2 either way. For packed formats Y still matters, since its sign nibble is kept.
uint64_t difference_unsigned(uint64_t y, uint64_t x, reg_format f)
{
    const uint64_t a = magnitude_of(y, f), b = magnitude_of(x, f);
    // Subtracts the smaller from the larger because the operands are unsigned and would otherwise
    // wrap.
    return unsigned_result(a > b ? a - b : b - a, f, y);
}

uint64_t add_signed(uint64_t y, uint64_t x, reg_format f) { return signed_result(signed_of(y, f) + signed_of(x, f), f); }
uint64_t subtract_signed(uint64_t y, uint64_t x, reg_format f) { return signed_result(signed_of(y, f) - signed_of(x, f), f); }
uint64_t negate(uint64_t y, reg_format f) { return signed_result(-signed_of(y, f), f); }

// The sign of Y - X, with +0 equal to -0.
uint32_t compare(uint64_t y, uint64_t x, reg_format f)
{
    const int64_t a = signed_of(y, f), b = signed_of(x, f);
    return a < b ? 0xFFFFFFFFu : a > b ? 1u : 0u;
}

// The sign field a shifted result keeps: a negative one turns positive when
// the digits left are all zero.
unsigned kept_sign(uint64_t v, reg_format f, uint64_t m)
{
    if (m == 0 && negative_of(v, f))
        return signed_field(f, false);
    return sign_field_of(v, f);
}

// x 10^n. Display bytes keep the zone of their place: the sign zone stays
// in the lowest byte and the vacated places get `vacated_zone`.
uint64_t scale_up(uint64_t v, uint32_t count, reg_format f, uint8_t vacated_zone)
{
    // Clamped while still unsigned, so a huge count cannot turn negative in the conversion to int.
    const int n = count > static_cast<uint32_t>(f.width) ? f.width : static_cast<int>(count);
    // High digits are cut off before multiplying, so the product never exceeds the width: 1234
    // shifted by 1 is 1234 % 1000 * 10 = 2340. A full-width shift is simply zero.
    const uint64_t m = n >= f.width ? 0 : magnitude_of(v, f) % power_of_ten(f.width - n) * power_of_ten(n);
    const unsigned sign = kept_sign(v, f, m);
    if (f.code == coding::packed)
        return compose(m, f, sign);
    uint64_t r = 0, rest = m;
    for (int i = 0; i < f.width; ++i) {
        const uint64_t d = rest % 10;
        rest /= 10;
        // Zones do not move with their digits. ASCII -12, 0x30303172, shifted by 1 becomes
        // 0x30313270: the 0x70 zone stays in the lowest byte while the digits move up. The sign
        // test comes first, so the lowest byte never takes the vacated zone.
        const uint64_t zone = i == 0 ? sign : i < n ? vacated_zone : (v >> (8 * i)) & 0xF0u;
        r |= (d | zone) << (8 * i);
    }
    return r;
}

// / 10^n, truncated or with 5 added at the first dropped digit; the sign is
// kept unless the result is zero.
uint64_t scale_down(uint64_t v, uint32_t count, reg_format f, bool rounded)
{
    uint64_t m = 0;
    // A count of the width or more leaves m at zero, with no rounding applied, and also keeps the
    // table index in range.
    if (count < static_cast<uint32_t>(f.width)) {
        const int n = static_cast<int>(count);
        // The n > 0 test keeps the index n - 1 from going below zero. For 1250 and n = 2, half is
        // 50 and (1250 + 50) / 100 gives 13, where truncation gives 12.
        const uint64_t half = rounded && n > 0 ? 5 * power_of_ten(n - 1) : 0;
        m = (magnitude_of(v, f) + half) / power_of_ten(n);
    }
    // Unlike scale_up, compose rewrites the upper display zones as plain ones; only the sign field
    // comes from v.
    return compose(m, f, kept_sign(v, f, m % power_of_ten(f.width)));
}

// Loses nothing for the word formats, since four display bytes or seven digits plus a sign fill
// exactly 32 bits.
uint32_t word(uint64_t v) { return static_cast<uint32_t>(v); }

// The accessors return references into the frame's work area, so a slot_put through them changes
// the slot itself.
work_slot& slot_a(char* fp) { return work_area_of(fp)->slot_a; }
work_slot& slot_b(char* fp) { return work_area_of(fp)->slot_b; }
work_slot& slot_c(char* fp) { return work_area_of(fp)->slot_c; }

} // namespace

// ---- display words: Y in EDX, X in EBX ----------------------------------------
uint32_t tmc_7801(uint32_t x, uint32_t y) { return word(add_unsigned(y, x, ascii_word)); }
uint32_t tmc_7802(uint32_t x, uint32_t y) { return word(add_signed(y, x, ascii_word)); }
uint32_t tmc_7803(uint32_t x, uint32_t y) { return word(difference_unsigned(y, x, ascii_word)); }
// X is the first parameter but the right-hand operand: this is Y - X, and swapping the arguments
// would reverse the sign.
uint32_t tmc_7804(uint32_t x, uint32_t y) { return word(subtract_signed(y, x, ascii_word)); }
uint32_t tmc_7805(uint32_t y) { return word(negate(y, ascii_word)); }
// One routine serves both codings because the decoding helpers only distinguish packed from
// display; the zone base matters only when writing.
uint32_t tmc_7806(uint32_t x, uint32_t y) { return compare(y, x, ascii_word); }   // reads EBCDIC words too
// The zero zone leaves vacated bytes above the lowest as 0x00: 0x31323334 shifted by 2 gives
// 0x33340030, where tmc_7808 gives 0x33343030.
uint32_t tmc_7807(uint32_t x, uint32_t n) { return word(scale_up(x, n, ascii_word, 0x00)); }
uint32_t tmc_7808(uint32_t v, uint32_t n) { return word(scale_up(v, n, ascii_word, ascii_zero)); }
uint32_t tmc_7810(uint32_t v, uint32_t n) { return word(scale_down(v, n, ascii_word, false)); }
uint32_t tmc_7812(uint32_t v, uint32_t n) { return word(scale_down(v, n, ascii_word, true)); }
uint32_t tmc_7821(uint32_t x, uint32_t y) { return word(add_unsigned(y, x, ebcdic_word)); }
// Signed results carry an explicit positive zone: 5 + 0 gives 0xF0F0F0C5 here but 0xF0F0F0F5 from
// tmc_7821.
uint32_t tmc_7822(uint32_t x, uint32_t y) { return word(add_signed(y, x, ebcdic_word)); }
uint32_t tmc_7823(uint32_t x, uint32_t y) { return word(difference_unsigned(y, x, ebcdic_word)); }
uint32_t tmc_7824(uint32_t x, uint32_t y) { return word(subtract_signed(y, x, ebcdic_word)); }
uint32_t tmc_7825(uint32_t y) { return word(negate(y, ebcdic_word)); }
uint32_t tmc_7828(uint32_t v, uint32_t n) { return word(scale_up(v, n, ebcdic_word, ebcdic_zero)); }
uint32_t tmc_7830(uint32_t v, uint32_t n) { return word(scale_down(v, n, ebcdic_word, false)); }
uint32_t tmc_7832(uint32_t v, uint32_t n) { return word(scale_down(v, n, ebcdic_word, true)); }

// ---- display slots: B := B op A --------------------------------------------
#define SLOT_BINARY(code, op, fmt)                                                 \
    uint32_t tmc_##code(char* fp)                                                  \
    {                                                                              \
        slot_put(slot_b(fp), op(slot_get(slot_b(fp)), slot_get(slot_a(fp)), fmt)); \
        return 0;                                                                  \
    }
#define SLOT_NEGATE(code, fmt)                                  \
    uint32_t tmc_##code(char* fp)                               \
    {                                                           \
        slot_put(slot_b(fp), negate(slot_get(slot_b(fp)), fmt)); \
        return 0;                                               \
    }
// The answer is the return value and both slots are left unchanged; the other slot routines return
// 0 and leave their result in a slot.
#define SLOT_COMPARE(code, fmt) \
    uint32_t tmc_##code(char* fp) { return compare(slot_get(slot_b(fp)), slot_get(slot_a(fp)), fmt); }
// `slot` is the name of an accessor function, called once to read and once to write, so the same
// slot is source and destination.
#define SLOT_SCALE_UP(code, slot, fmt, zone)                                       \
    uint32_t tmc_##code(uint32_t n, char* fp)                                      \
    {                                                                              \
        slot_put(slot(fp), scale_up(slot_get(slot(fp)), n, fmt, zone));            \
        return 0;                                                                  \
    }
#define SLOT_SCALE_DOWN(code, slot, fmt, rounded)                                  \
    uint32_t tmc_##code(uint32_t n, char* fp)                                      \
    {                                                                              \
        slot_put(slot(fp), scale_down(slot_get(slot(fp)), n, fmt, rounded));       \
        return 0;                                                                  \
    }

SLOT_BINARY(7901, add_unsigned, ascii_slot)
SLOT_BINARY(7902, add_signed, ascii_slot)
SLOT_BINARY(7903, difference_unsigned, ascii_slot)
SLOT_BINARY(7904, subtract_signed, ascii_slot)
SLOT_NEGATE(7905, ascii_slot)
SLOT_COMPARE(7906, ascii_slot)
SLOT_SCALE_UP(7907, slot_a, ascii_slot, ascii_zero)
SLOT_SCALE_UP(7908, slot_b, ascii_slot, ascii_zero)
SLOT_SCALE_UP(7909, slot_c, ascii_slot, ascii_zero)
SLOT_SCALE_DOWN(7910, slot_b, ascii_slot, false)
SLOT_SCALE_DOWN(7911, slot_c, ascii_slot, false)
SLOT_SCALE_DOWN(7912, slot_b, ascii_slot, true)
SLOT_SCALE_DOWN(7913, slot_c, ascii_slot, true)
SLOT_BINARY(7921, add_unsigned, ebcdic_slot)
SLOT_BINARY(7922, add_signed, ebcdic_slot)
SLOT_BINARY(7923, difference_unsigned, ebcdic_slot)
SLOT_BINARY(7924, subtract_signed, ebcdic_slot)
SLOT_NEGATE(7925, ebcdic_slot)
SLOT_COMPARE(7926, ebcdic_slot)
SLOT_SCALE_UP(7928, slot_b, ebcdic_slot, ebcdic_zero)
SLOT_SCALE_DOWN(7930, slot_b, ebcdic_slot, false)
SLOT_SCALE_DOWN(7931, slot_c, ebcdic_slot, false)
SLOT_SCALE_DOWN(7932, slot_b, ebcdic_slot, true)
SLOT_SCALE_DOWN(7933, slot_c, ebcdic_slot, true)

// ---- packed words: Y in EDX, X in EBX ----------------------------------------
uint32_t tmc_8001(uint32_t x, uint32_t y) { return word(add_unsigned(y, x, packed_word)); }
// Writes a standard sign nibble chosen from the result, whereas tmc_8001 copies whatever nibble Y
// had.
uint32_t tmc_8002(uint32_t x, uint32_t y) { return word(add_signed(y, x, packed_word)); }
uint32_t tmc_8003(uint32_t x, uint32_t y) { return word(difference_unsigned(y, x, packed_word)); }
uint32_t tmc_8004(uint32_t x, uint32_t y) { return word(subtract_signed(y, x, packed_word)); }
uint32_t tmc_8005(uint32_t y) { return word(negate(y, packed_word)); }
uint32_t tmc_8006(uint32_t x, uint32_t y) { return compare(y, x, packed_word); }
// The zone argument has no effect, as scale_up returns through compose before using it for packed
// formats.
uint32_t tmc_8007(uint32_t v, uint32_t n) { return word(scale_up(v, n, packed_word, 0)); }
uint32_t tmc_8010(uint32_t v, uint32_t n) { return word(scale_down(v, n, packed_word, false)); }
// With sign nibble s, 0x0001250s and n = 2 give 0x0000013s.
uint32_t tmc_8012(uint32_t v, uint32_t n) { return word(scale_down(v, n, packed_word, true)); }

// ---- packed slots --------------------------------------------------------------
SLOT_BINARY(8101, add_unsigned, packed_slot)
SLOT_BINARY(8102, add_signed, packed_slot)
SLOT_BINARY(8103, difference_unsigned, packed_slot)
SLOT_BINARY(8104, subtract_signed, packed_slot)
SLOT_NEGATE(8105, packed_slot)
SLOT_COMPARE(8106, packed_slot)
SLOT_SCALE_UP(8107, slot_a, packed_slot, 0)
SLOT_SCALE_UP(8108, slot_b, packed_slot, 0)
SLOT_SCALE_UP(8109, slot_c, packed_slot, 0)
SLOT_SCALE_DOWN(8110, slot_b, packed_slot, false)
SLOT_SCALE_DOWN(8111, slot_c, packed_slot, false)
SLOT_SCALE_DOWN(8112, slot_b, packed_slot, true)
SLOT_SCALE_DOWN(8113, slot_c, packed_slot, true)
