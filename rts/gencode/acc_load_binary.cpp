// Loads of binary, packed and 32-bit register values into the decimal
// accumulators.
#include <string.h>
#include "gencode/acc_bcd.h"
#include "gencode/acc_load_store.h"
#include "gencode/acc_primitives.h"
#include "gencode/item_formats.h"
#include "gencode_routines.h"
#include "kernel/u128.h"

void acc_load_int32(uint32_t value, int alignment, dec_acc* a, bool signed_value)
{
    const bool negative = signed_value && (value & 0x80000000u) != 0;
    if (negative)
        value = 0u - value;
    acc_clear(a, negative ? acc_mode_dec39 | acc_kind_negative : acc_mode_dec39);
    if (value == 0) {
        a->kind = acc_mode_dec39;
        return;
    }
    uint8_t digits[10];
    int n = 0;
    for (uint32_t v = value; v != 0; v /= 10)
        digits[n++] = static_cast<uint8_t>(v % 10);
    for (int j = 0; j < n; ++j)
        acc_set_digit(a, j + 1, digits[n - 1 - j]);
    a->exponent = static_cast<uint16_t>(alignment + (acc_exponent_bias - 20) + n);
}

uint32_t tmc_35a0(const uint8_t* item, uint32_t count, uint32_t alignment, dec_acc* a, uint32_t flags)
{
    // The item as a 128-bit integer, sign-extended, and its magnitude.
    const int n = count < 16 ? static_cast<int>(count) : 16;
    const bool native = (flags & binary_native_order) != 0;
    u128 x{0, 0};
    for (int i = n - 1; i >= 0; --i)
        x = u128_add(u128_shl(x, 8), u128_from(native ? item[i] : item[-1 - i]));
    const bool negative = (flags & binary_signed) != 0 && n > 0 && (native ? item[n - 1] : item[-n]) & 0x80;
    if (negative) {
        x = u128_sub(x, u128_shl(u128_from(1), static_cast<unsigned>(8 * n)));   // sign-extended
        x = u128_sub(u128_from(0), x);
    }
    if (x.hi == 0 && (x.lo >> 32) == 0) {
        acc_load_int32(static_cast<uint32_t>(x.lo), static_cast<int>(alignment), a, false);
        if (a->exponent != 0 && negative)
            a->kind |= acc_kind_negative;
        return a->exponent;
    }
    acc_clear(a, negative ? acc_mode_dec39 | acc_kind_negative : acc_mode_dec39);
    // Four digits at a time from the low end of the fraction, dividing the
    // magnitude by 10000 in 16-bit pieces.
    uint16_t parts[8];
    for (int i = 0; i < 4; ++i) {
        parts[i] = static_cast<uint16_t>(x.lo >> (16 * i));
        parts[i + 4] = static_cast<uint16_t>(x.hi >> (16 * i));
    }
    for (int group = 0; group < 10; ++group) {
        uint32_t r = 0;
        for (int i = 7; i >= 0; --i) {
            const uint32_t cur = r << 16 | parts[i];
            parts[i] = static_cast<uint16_t>(cur / 10000);
            r = cur % 10000;
        }
        const uint32_t half = uint32_t{packed_byte(r / 100)} << 8 | packed_byte(r % 100);
        a->digits[group / 2] |= half << (16 * (group % 2));
    }
    const int r = acc_left_justify(a);
    a->exponent = static_cast<uint16_t>(alignment + acc_exponent_fixed_point - r);
    return a->exponent;
}
GENCODE_EXPORTS_tmc_35a0

namespace {

// The n item bytes from p as digit words from the top of the fraction (the
// first byte the top byte), zeros after them.
void top_aligned_words(const uint8_t* p, int n, acc_bcd::fraction w)
{
    acc_bcd::clear(w);
    uint32_t* word = w + acc_digit_words - 1;
    for (; n >= 4; n -= 4, p += 4, --word) {
        uint32_t v;
        memcpy(&v, p, sizeof v);
        *word = __builtin_bswap32(v);
    }
    if (n > 0) {
        uint32_t v = uint32_t{p[0]} << 24;
        if (n > 1)
            v |= uint32_t{p[1]} << 16;
        if (n > 2)
            v |= uint32_t{p[2]} << 8;
        *word = v;
    }
}

// The packed load, built into each entry with its sign rule: the bytes go to
// the top of the fraction and at most a few digits need shifting out.
inline __attribute__((always_inline)) void load_packed(const uint8_t* end, int bytes, int alignment, dec_acc* a,
                                                       bool keep_last_nibble, packed_sign_rule rule)
{
    const unsigned sign = end[-1] & 0x0F;
    bool negative = false;
    if (rule == packed_sign_b_or_d)
        negative = packed_sign_nibble_negative(sign);
    else if (rule == packed_sign_d_only)
        negative = sign == packed_sign_negative;
    // At most 20 bytes from the first non-zero one (longer items are outside the contract).
    const uint8_t* p = end - bytes;
    while (p < end && *p == 0)
        ++p;
    const int kept = end - p < acc_digit_count_max / 2 ? static_cast<int>(end - p) : acc_digit_count_max / 2;
    uint32_t* w = a->digits;
    top_aligned_words(p, kept, w);
    if (kept > 0 && p + kept == end && !keep_last_nibble) {
        // The sign nibble is the low nibble of the last byte kept.
        const int last = kept - 1;
        w[acc_digit_words - 1 - last / 4] &= ~(uint32_t{0x0F} << (24 - 8 * (last % 4)));
    }
    const int zeros = acc_bcd::left_justify(w);
    if (zeros < 0) {
        // A zero is exactly zero, whatever its place: E = 0 and positive.
        acc_bcd::set_first_word(a, acc_mode_dec39);
        return;
    }
    const int e = alignment + 2 * (kept - 1) + (acc_exponent_bias - 19) - zeros;
    acc_bcd::set_first_word(a, (negative ? acc_mode_dec39 | acc_kind_negative : acc_mode_dec39) |
                                   uint32_t{static_cast<uint16_t>(e)} << 16);
}

} // namespace

void acc_load_packed(const uint8_t* end, int bytes, int alignment, dec_acc* a, bool keep_last_nibble,
                     packed_sign_rule rule)
{
    load_packed(end, bytes, alignment, a, keep_last_nibble, rule);
}

namespace {

dec_acc* accumulator(char* fp, int which)
{
    arith_work_area* w = work_area_of(fp);
    return which == 1 ? &w->acc1 : &w->acc2;
}

uint32_t binary_load(const uint8_t* item, uint32_t count, uint32_t alignment, char* fp, int which, uint32_t flags)
{
    return tmc_35a0(item, count, alignment, accumulator(fp, which), flags);
}

inline __attribute__((always_inline)) uint32_t packed_load(const uint8_t* end, uint32_t count, uint32_t alignment, char* fp, int which,
                     packed_sign_rule rule, bool no_sign_nibble)
{
    dec_acc* a = accumulator(fp, which);
    // Without a sign nibble the last nibble is the units digit: one place lower.
    load_packed(end, static_cast<int>(count), static_cast<int>(alignment) + (no_sign_nibble ? 1 : 0), a,
                no_sign_nibble, no_sign_nibble ? packed_sign_ignored : rule);
    return a->exponent;
}

} // namespace

#define BINARY_LOAD(symbol, which, flags)                                                  \
    uint32_t symbol(uint8_t* item, uint32_t ecx, uint32_t edx, char* ebp)                  \
    {                                                                                      \
        return binary_load(item, ecx, edx, ebp, which, flags);                             \
    }

BINARY_LOAD(tmc_3502, 1, 0)
BINARY_LOAD(tmc_3504, 1, binary_signed)
BINARY_LOAD(tmc_3512, 2, 0)
GENCODE_EXPORTS_tmc_3512
BINARY_LOAD(tmc_3514, 2, binary_signed)
GENCODE_EXPORTS_tmc_3514
BINARY_LOAD(tmc_3602, 1, binary_native_order)
BINARY_LOAD(tmc_3604, 1, binary_native_order | binary_signed)
BINARY_LOAD(tmc_3612, 2, binary_native_order)
GENCODE_EXPORTS_tmc_3612
BINARY_LOAD(tmc_3614, 2, binary_native_order | binary_signed)
GENCODE_EXPORTS_tmc_3614

#define PACKED_LOAD(symbol, which, rule, no_sign)                                          \
    uint32_t symbol(uint8_t* item_end, uint32_t ecx, uint32_t edx, char* ebp)              \
    {                                                                                      \
        return packed_load(item_end, ecx, edx, ebp, which, rule, no_sign);                 \
    }

PACKED_LOAD(tmc_3702, 1, packed_sign_b_or_d, false)
PACKED_LOAD(tmc_3712, 2, packed_sign_b_or_d, false)
GENCODE_EXPORTS_tmc_3712
PACKED_LOAD(tmc_3741, 1, packed_sign_d_only, false)
PACKED_LOAD(tmc_3751, 2, packed_sign_d_only, false)
PACKED_LOAD(tmc_3704, 1, packed_sign_ignored, false)
PACKED_LOAD(tmc_3714, 2, packed_sign_ignored, false)
PACKED_LOAD(tmc_3706, 1, packed_sign_ignored, true)
PACKED_LOAD(tmc_3716, 2, packed_sign_ignored, true)
GENCODE_EXPORTS_tmc_3716

uint32_t acc1_load_int32(uint32_t eax, uint32_t edx, char* ebp)
{
    acc_load_int32(eax, static_cast<int>(edx), &work_area_of(ebp)->acc1, false);
    return eax;
}

uint32_t acc1_load_int32_signed(uint32_t eax, uint32_t edx, char* ebp)
{
    acc_load_int32(eax, static_cast<int>(edx), &work_area_of(ebp)->acc1, true);
    return eax;
}

uint32_t acc2_load_int32(uint32_t eax, uint32_t edx, char* ebp)
{
    acc_load_int32(eax, static_cast<int>(edx), &work_area_of(ebp)->acc2, false);
    return eax;
}

uint32_t acc2_load_int32_signed(uint32_t eax, uint32_t edx, char* ebp)
{
    acc_load_int32(eax, static_cast<int>(edx), &work_area_of(ebp)->acc2, true);
    return eax;
}
