// 32-bit binary values to and from display, unpacked and packed items: the
// loads of families 51xx-54xx and 69xx (result in a register) and the
// stores of 52xx-54xx (value in EDX or EAX, status returned in EAX).
#include <limits.h>
#include "gencode/bin_dec_formats.h"
#include "gencode_routines.h"

namespace {

constexpr display_load_kind unsigned_digits{sign_place::none, sign_read::zone};
constexpr display_load_kind trailing_zone{sign_place::trailing_embedded, sign_read::zone};

uint32_t load(const uint8_t* end, uint32_t n, display_load_kind kind)
{
    return decimal_as_u32(display_read(end, static_cast<int32_t>(n), kind, INT_MAX));
}

uint32_t load_packed(const uint8_t* end, uint32_t bytes, packed_sign_read sign)
{
    return decimal_as_u32(packed_read(end, static_cast<int32_t>(bytes), sign, INT_MAX));
}

uint32_t store(uint32_t value, uint8_t* end, uint32_t n, display_store_kind kind)
{
    const bool negative = store_kind_signed(kind) && static_cast<int32_t>(value) < 0;
    const uint32_t magnitude = negative ? 0u - value : value;
    return display_write(end, static_cast<int32_t>(n), magnitude, negative, kind);
}

uint32_t store_packed(uint32_t value, uint8_t* end, uint32_t n, packed_sign_write sign)
{
    const bool negative = store_kind_signed(sign) && static_cast<int32_t>(value) < 0;
    const uint32_t magnitude = negative ? 0u - value : value;
    return packed_write(end, static_cast<int32_t>(n), magnitude, negative, sign);
}

const uint8_t* address_in(uint32_t eax) { return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(eax)); }

} // namespace

// ---- display with an embedded trailing sign, 1 to 9 digits by entry ---------
#define FIXED_LOAD(code, digits) \
    uint32_t tmc_##code(uint8_t* end) { return load(end, digits, trailing_zone); }
FIXED_LOAD(5101, 1)
FIXED_LOAD(5102, 2)
FIXED_LOAD(5103, 3)
FIXED_LOAD(5104, 4)
FIXED_LOAD(5105, 5)
FIXED_LOAD(5106, 6)
FIXED_LOAD(5107, 7)
FIXED_LOAD(5108, 8)
FIXED_LOAD(5109, 9)

// ---- loads of ECX digits --------------------------------------------------
#define DISPLAY_LOAD(code, place, read) \
    uint32_t tmc_##code(uint8_t* end, uint32_t n) { return load(end, n, {sign_place::place, sign_read::read}); }
DISPLAY_LOAD(5201, none, zone)
DISPLAY_LOAD(5202, trailing_embedded, zone)
DISPLAY_LOAD(5203, trailing_separate, separate)
DISPLAY_LOAD(5204, leading_embedded, zone)
DISPLAY_LOAD(5205, leading_separate, separate)
DISPLAY_LOAD(5260, trailing_separate, unpacked)
DISPLAY_LOAD(5302, trailing_embedded, overpunch)
DISPLAY_LOAD(5304, leading_embedded, overpunch)
DISPLAY_LOAD(5360, trailing_embedded, offset)
DISPLAY_LOAD(5363, leading_embedded, offset)

#define PACKED_LOAD(code, sign) \
    uint32_t tmc_##code(uint8_t* end, uint32_t bytes) { return load_packed(end, bytes, packed_sign_read::sign); }
PACKED_LOAD(5401, signed_bd)
PACKED_LOAD(5420, d_only)
PACKED_LOAD(5413, ignored)
PACKED_LOAD(5408, no_nibble)

// ---- unsigned display digits at the address in EAX ------------------------
uint32_t tmc_6903(uint32_t end) { return load(address_in(end), 3, unsigned_digits); }
uint32_t tmc_6904(uint32_t end) { return load(address_in(end), 4, unsigned_digits); }
uint32_t tmc_6905(uint32_t end) { return load(address_in(end), 5, unsigned_digits); }
uint32_t tmc_6906(uint32_t end) { return load(address_in(end), 6, unsigned_digits); }

// ---- stores ------------------------------------------------------------------
#define DISPLAY_STORE(code, place, write, fill)                        \
    uint32_t tmc_##code(uint32_t value, uint8_t* end, uint32_t n)      \
    {                                                                  \
        return store(value, end, n, {sign_place::place, sign_write::write, fill}); \
    }
DISPLAY_STORE(5216, none, none, ascii_zero)
DISPLAY_STORE(5218, trailing_embedded, ascii_embedded, ascii_zero)
DISPLAY_STORE(5220, trailing_separate, ascii_separate, ascii_zero)
DISPLAY_STORE(5222, leading_embedded, ascii_embedded, ascii_zero)
DISPLAY_STORE(5224, leading_separate, ascii_separate, ascii_zero)
DISPLAY_STORE(5232, none, none, ebcdic_zero)
DISPLAY_STORE(5234, trailing_embedded, ebcdic_embedded, ebcdic_zero)
DISPLAY_STORE(5236, trailing_separate, ebcdic_separate, ebcdic_zero)
DISPLAY_STORE(5238, leading_embedded, ebcdic_embedded, ebcdic_zero)
DISPLAY_STORE(5240, leading_separate, ebcdic_separate, ebcdic_zero)
DISPLAY_STORE(5270, none, none, 0)
DISPLAY_STORE(5272, trailing_separate, unpacked_b, 0)
DISPLAY_STORE(5274, trailing_separate, unpacked_c, 0)
DISPLAY_STORE(5318, trailing_embedded, overpunch, ascii_zero)
DISPLAY_STORE(5322, leading_embedded, overpunch, ascii_zero)
DISPLAY_STORE(5370, trailing_embedded, overpunch_negative, ascii_zero)
DISPLAY_STORE(5372, leading_embedded, overpunch_negative, ascii_zero)
DISPLAY_STORE(5374, trailing_embedded, plus_0x10, ascii_zero)
DISPLAY_STORE(5376, leading_embedded, plus_0x10, ascii_zero)
DISPLAY_STORE(5378, trailing_embedded, minus_0x10, ascii_zero)
DISPLAY_STORE(5380, leading_embedded, minus_0x10, ascii_zero)

#define PACKED_STORE(code, sign) \
    uint32_t tmc_##code(uint32_t value, uint8_t* end, uint32_t n) { return store_packed(value, end, n, packed_sign_write::sign); }
PACKED_STORE(5404, f)
PACKED_STORE(5406, cd)
PACKED_STORE(5430, fd)
PACKED_STORE(5432, bd)
PACKED_STORE(5434, c)
PACKED_STORE(5411, no_nibble)
