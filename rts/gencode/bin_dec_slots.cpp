// 64-bit work slots to and from display, unpacked and packed items (families
// 56xx-58xx). Loads fill slot A or slot B (the save words, which the entry
// reloads into EDX:EBX); stores write slot B or slot C and return the store
// status. Loads read the low-order 20 digits, or the last 13 packed bytes.
#include "gencode/bin_dec_formats.h"
#include "gencode/slot_routines.h"
#include "gencode_routines.h"

namespace {

enum : int { slot_load_digits = 20, slot_load_packed_bytes = 13 };

enum class slot_id : uint8_t { a, b, c };

work_slot& slot_of(char* fp, slot_id s)
{
    arith_work_area* w = work_area_of(fp);
    return s == slot_id::a ? w->slot_a : s == slot_id::b ? w->slot_b : w->slot_c;
}

uint32_t load(const uint8_t* end, uint32_t n, char* fp, slot_id s, display_load_kind kind)
{
    slot_put(slot_of(fp, s), decimal_as_u64(display_read(end, static_cast<int32_t>(n), kind, slot_load_digits)));
    return 0;
}

uint32_t load_packed(const uint8_t* end, uint32_t bytes, char* fp, slot_id s, packed_sign_read sign)
{
    slot_put(slot_of(fp, s),
             decimal_as_u64(packed_read(end, static_cast<int32_t>(bytes), sign, slot_load_packed_bytes)));
    return 0;
}

// The magnitude of a signed slot; -2^63 has the magnitude 2^63.
struct slot_magnitude {
    uint64_t magnitude;
    bool negative;
};
slot_magnitude magnitude_of(uint64_t v, bool is_signed)
{
    const bool negative = is_signed && (v >> 63) != 0;
    return {negative ? 0u - v : v, negative};
}

uint32_t store(uint8_t* end, uint32_t n, char* fp, slot_id s, display_store_kind kind)
{
    const slot_magnitude m = magnitude_of(slot_get(slot_of(fp, s)), store_kind_signed(kind));
    return display_write(end, static_cast<int32_t>(n), m.magnitude, m.negative, kind);
}

uint32_t store_packed(uint8_t* end, uint32_t n, char* fp, slot_id s, packed_sign_write sign)
{
    const slot_magnitude m = magnitude_of(slot_get(slot_of(fp, s)), store_kind_signed(sign));
    return packed_write(end, static_cast<int32_t>(n), m.magnitude, m.negative, sign);
}

} // namespace

#define SLOT_LOAD(code, slot, place, read)                                          \
    uint32_t tmc_##code(uint8_t* end, uint32_t n, char* fp)                         \
    {                                                                               \
        return load(end, n, fp, slot_id::slot, {sign_place::place, sign_read::read}); \
    }
SLOT_LOAD(5601, a, none, zone)
SLOT_LOAD(5602, a, trailing_embedded, zone)
SLOT_LOAD(5603, a, trailing_separate, separate)
SLOT_LOAD(5604, a, leading_embedded, zone)
SLOT_LOAD(5605, a, leading_separate, separate)
SLOT_LOAD(5606, b, none, zone)
SLOT_LOAD(5607, b, trailing_embedded, zone)
SLOT_LOAD(5608, b, trailing_separate, separate)
SLOT_LOAD(5609, b, leading_embedded, zone)
SLOT_LOAD(5610, b, leading_separate, separate)
SLOT_LOAD(5660, a, trailing_separate, unpacked)
SLOT_LOAD(5661, b, trailing_separate, unpacked)
SLOT_LOAD(5702, a, trailing_embedded, overpunch)
SLOT_LOAD(5707, b, trailing_embedded, overpunch)
SLOT_LOAD(5704, a, leading_embedded, overpunch)
SLOT_LOAD(5709, b, leading_embedded, overpunch)
SLOT_LOAD(5760, a, trailing_embedded, offset)
SLOT_LOAD(5761, b, trailing_embedded, offset)
SLOT_LOAD(5763, a, leading_embedded, offset)
SLOT_LOAD(5764, b, leading_embedded, offset)

#define SLOT_LOAD_PACKED(code, slot, sign) \
    uint32_t tmc_##code(uint8_t* end, uint32_t bytes, char* fp) { return load_packed(end, bytes, fp, slot_id::slot, packed_sign_read::sign); }
SLOT_LOAD_PACKED(5801, a, signed_bd)
SLOT_LOAD_PACKED(5802, b, signed_bd)
SLOT_LOAD_PACKED(5820, a, d_only)
SLOT_LOAD_PACKED(5821, b, d_only)
SLOT_LOAD_PACKED(5813, a, ignored)
SLOT_LOAD_PACKED(5814, b, ignored)
SLOT_LOAD_PACKED(5808, a, no_nibble)
SLOT_LOAD_PACKED(5809, b, no_nibble)

// Each store pair: the even code stores slot B, the odd one slot C.
#define SLOT_STORE(code_b, code_c, place, write, fill)                                          \
    uint32_t tmc_##code_b(uint8_t* end, uint32_t n, char* fp)                                   \
    {                                                                                           \
        return store(end, n, fp, slot_id::b, {sign_place::place, sign_write::write, fill});     \
    }                                                                                           \
    uint32_t tmc_##code_c(uint8_t* end, uint32_t n, char* fp)                                   \
    {                                                                                           \
        return store(end, n, fp, slot_id::c, {sign_place::place, sign_write::write, fill});     \
    }
SLOT_STORE(5616, 5617, none, none, ascii_zero)
SLOT_STORE(5618, 5619, trailing_embedded, ascii_embedded, ascii_zero)
SLOT_STORE(5620, 5621, trailing_separate, ascii_separate, ascii_zero)
SLOT_STORE(5622, 5623, leading_embedded, ascii_embedded, ascii_zero)
SLOT_STORE(5624, 5625, leading_separate, ascii_separate, ascii_zero)
SLOT_STORE(5632, 5633, none, none, ebcdic_zero)
SLOT_STORE(5634, 5635, trailing_embedded, ebcdic_embedded, ebcdic_zero)
SLOT_STORE(5636, 5637, trailing_separate, ebcdic_separate, ebcdic_zero)
SLOT_STORE(5638, 5639, leading_embedded, ebcdic_embedded, ebcdic_zero)
SLOT_STORE(5640, 5641, leading_separate, ebcdic_separate, ebcdic_zero)
SLOT_STORE(5670, 5671, none, none, 0)
SLOT_STORE(5672, 5673, trailing_separate, unpacked_b, 0)
SLOT_STORE(5674, 5675, trailing_separate, unpacked_c, 0)
SLOT_STORE(5718, 5719, trailing_embedded, overpunch, ascii_zero)
SLOT_STORE(5722, 5723, leading_embedded, overpunch, ascii_zero)
SLOT_STORE(5770, 5771, trailing_embedded, overpunch_negative, ascii_zero)
SLOT_STORE(5772, 5773, leading_embedded, overpunch_negative, ascii_zero)
SLOT_STORE(5774, 5775, trailing_embedded, plus_0x10, ascii_zero)
SLOT_STORE(5776, 5777, leading_embedded, plus_0x10, ascii_zero)
SLOT_STORE(5778, 5779, trailing_embedded, minus_0x10, ascii_zero)
SLOT_STORE(5780, 5781, leading_embedded, minus_0x10, ascii_zero)

#define SLOT_STORE_PACKED(code_b, code_c, sign)                                              \
    uint32_t tmc_##code_b(uint8_t* end, uint32_t n, char* fp)                                \
    {                                                                                        \
        return store_packed(end, n, fp, slot_id::b, packed_sign_write::sign);                \
    }                                                                                        \
    uint32_t tmc_##code_c(uint8_t* end, uint32_t n, char* fp)                                \
    {                                                                                        \
        return store_packed(end, n, fp, slot_id::c, packed_sign_write::sign);                \
    }
SLOT_STORE_PACKED(5804, 5805, f)
SLOT_STORE_PACKED(5806, 5807, cd)
SLOT_STORE_PACKED(5830, 5831, fd)
SLOT_STORE_PACKED(5832, 5833, bd)
SLOT_STORE_PACKED(5834, 5835, c)
SLOT_STORE_PACKED(5811, 5812, no_nibble)
