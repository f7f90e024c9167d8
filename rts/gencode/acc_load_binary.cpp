// Loads of binary, packed and 32-bit register values into the decimal
// accumulators.
#include <string.h>
#include "gencode/acc_bcd.h"
#include "gencode/acc_load_store.h"
#include "gencode/acc_primitives.h"
#include "gencode/item_formats.h"
#include "gencode/packed_load_i386.h"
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

using acc_bcd::big_endian_word;

// The first byte from p on that is not zero, or end: a word at a time while
// the item has whole words left (read as they lie in memory, where the
// first byte is the lowest).
inline const uint8_t* first_non_zero(const uint8_t* p, const uint8_t* end)
{
    for (; end - p >= 4; p += 4) {
        const uint32_t v = acc_bcd::word_at(p);
        if (v != 0)
            return p + __builtin_ctz(v) / 8;
    }
    while (p < end && *p == 0)
        ++p;
    return p;
}

// The kind word (kind byte and E) of a loaded value with digits after
// `zeros` leading zero digits of the top-aligned bytes from p.
inline uint32_t loaded_first_word(bool negative, int alignment, int bytes, int zeros)
{
    const int e = alignment + 2 * (bytes - 1) + (acc_exponent_bias - 19) - zeros;
    return (negative ? acc_mode_dec39 | acc_kind_negative : acc_mode_dec39) | uint32_t{static_cast<uint16_t>(e)} << 16;
}

// An item whose significant bytes are more than 20 (outside the contract):
// its first 20 from p, the sign nibble not among them.
void load_long_packed(const uint8_t* p, int alignment, dec_acc* a, bool negative)
{
    uint32_t* w = a->digits;
    for (int i = 0; i < acc_digit_words; ++i)
        w[acc_digit_words - 1 - i] = big_endian_word(p + 4 * i);
    const int zeros = acc_bcd::left_justify(w);
    acc_bcd::set_first_word(a, loaded_first_word(negative, alignment, acc_digit_count_max / 2, zeros));
}

// The fraction := the n (1-20) bytes that end at end, byte-reversed into
// its top bytes: the fraction's words hold their digits most significant
// first, so each item word read big-endian is stored as it is at the byte
// where the item's bytes land, with no shift; the top word is the first
// four of the n bytes, or the item's last four shifted up when n is less.
// The bytes below are left as they are.
inline void put_top_bytes(uint32_t* w, const uint8_t* end, int n)
{
    uint8_t* const f = reinterpret_cast<uint8_t*>(w);
    uint8_t* const top = f + 4 * (acc_digit_words - 1);
    // At most four words below the top one, unrolled: a loop's pointers
    // would not fit the registers with the rest of the load.
    uint8_t* const out = top + 4 - n;
#pragma GCC unroll 4
    for (int j = 0; j < acc_digit_words - 1; ++j) {
        if (4 * j + 4 >= n)
            break;
        const uint32_t v = big_endian_word(end - 4 * j - 4);
        memcpy(out + 4 * j, &v, sizeof v);
    }
    w[acc_digit_words - 1] = n >= 4 ? big_endian_word(end - n) : big_endian_word(end - 4) << (32 - 8 * n);
}

// The packed load of an item of at most 20 bytes with its sign rule: the
// bytes from the first non-zero one go to the top of the fraction, a
// nibble higher when that byte's first nibble is zero. Every read is a
// whole word from within the item, unless the item is shorter than a
// word.
template <packed_sign_rule rule, bool keep_last_nibble>
inline __attribute__((always_inline)) void load_packed(const uint8_t* end, int bytes, int alignment, dec_acc* a)
{
    uint32_t* w = a->digits;
    if (bytes <= 0) {
        // No bytes: zero, with nothing read.
        acc_bcd::clear(w);
        acc_bcd::set_first_word(a, acc_mode_dec39);
        return;
    }
    // The sign nibble is the low nibble of the last byte.
    const unsigned sign = end[-1] & 0x0F;
    bool negative = false;
    if (rule == packed_sign_b_or_d)
        negative = packed_sign_nibble_negative(sign);
    else if (rule == packed_sign_d_only)
        negative = sign == packed_sign_negative;
    const uint32_t last_mask = keep_last_nibble ? ~uint32_t{0} : ~uint32_t{0x0F};
    acc_bcd::clear(w);
    if (bytes <= 4) {
        // The whole item in one word: its leading zero digits counted and
        // shifted out at once.
        uint32_t v = end[-1];
        if (bytes == 4) {
            v = big_endian_word(end - 4);
        } else {
            if (bytes >= 2)
                v |= uint32_t{end[-2]} << 8;
            if (bytes == 3)
                v |= uint32_t{end[-3]} << 16;
        }
        v &= last_mask;
        if (v == 0) {
            acc_bcd::set_first_word(a, acc_mode_dec39);
            return;
        }
        const int zeros = __builtin_clz(v) / 4;
        w[acc_digit_words - 1] = v << 4 * zeros;
        acc_bcd::set_first_word(a, loaded_first_word(negative, alignment, 4, zeros));
        return;
    }
    const uint8_t* p = first_non_zero(end - bytes, end);
    const int n = static_cast<int>(end - p);
    if (n > 0) {
        put_top_bytes(w, end, n);
        // The sign nibble: the low nibble of the byte where the last one landed.
        reinterpret_cast<uint8_t*>(w)[acc_digit_count_max / 2 - n] &= static_cast<uint8_t>(last_mask);
        const bool odd = *p < 0x10;
        if (odd)
            acc_bcd::shift_left_one(w);
        // Digit 1 is not zero, unless the first byte was the sign byte alone.
        if (w[acc_digit_words - 1] != 0) {
            acc_bcd::set_first_word(a, loaded_first_word(negative, alignment, n, odd ? 1 : 0));
            return;
        }
    }
    // A zero is exactly zero, whatever its place: E = 0 and positive.
    acc_bcd::set_first_word(a, acc_mode_dec39);
}

// An item of more than 20 bytes: its leading zero bytes dropped, the rest
// loaded as an item of that many bytes, or as a long one (its first 20).
// Returns E. Out of line with its arguments in registers, so that the
// entries that inline the load need no frame for stack arguments.
struct long_item {
    const uint8_t* end;
    int bytes;
    int alignment;
};
template <packed_sign_rule rule, bool keep_last_nibble>
__attribute__((noinline)) uint32_t load_long_item(const long_item& item, dec_acc* a)
{
    const uint8_t* end = item.end;
    const uint8_t* p = first_non_zero(end - item.bytes, end);
    if (end - p <= acc_digit_count_max / 2) {
        load_packed<rule, keep_last_nibble>(end, static_cast<int>(end - p), item.alignment, a);
    } else {
        const unsigned sign = end[-1] & 0x0F;
        const bool negative = rule == packed_sign_b_or_d   ? packed_sign_nibble_negative(sign)
                              : rule == packed_sign_d_only ? sign == packed_sign_negative
                                                           : false;
        load_long_packed(p, item.alignment, a, negative);
    }
    return a->exponent;
}

// The load as an entry makes it: items of at most 20 bytes inline.
template <packed_sign_rule rule, bool keep_last_nibble>
inline __attribute__((always_inline)) uint32_t load_packed_item(const uint8_t* end, int bytes, int alignment,
                                                               dec_acc* a)
{
    if (bytes > acc_digit_count_max / 2)
        return load_long_item<rule, keep_last_nibble>(long_item{end, bytes, alignment}, a);
    load_packed<rule, keep_last_nibble>(end, bytes, alignment, a);
    return a->exponent;
}

} // namespace

void acc_load_packed(const uint8_t* end, int bytes, int alignment, dec_acc* a, bool keep_last_nibble,
                     packed_sign_rule rule)
{
    if (keep_last_nibble)
        load_packed_item<packed_sign_ignored, true>(end, bytes, alignment, a);
    else if (rule == packed_sign_b_or_d)
        load_packed_item<packed_sign_b_or_d, false>(end, bytes, alignment, a);
    else if (rule == packed_sign_d_only)
        load_packed_item<packed_sign_d_only, false>(end, bytes, alignment, a);
    else
        load_packed_item<packed_sign_ignored, false>(end, bytes, alignment, a);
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

template <packed_sign_rule rule, bool no_sign_nibble>
inline __attribute__((always_inline)) uint32_t packed_load(const uint8_t* end, uint32_t count, uint32_t alignment,
                                                          char* fp, int which)
{
    // Without a sign nibble the last nibble is the units digit: one place lower.
    return load_packed_item < no_sign_nibble ? packed_sign_ignored : rule,
           no_sign_nibble > (end, static_cast<int>(count), static_cast<int>(alignment) + (no_sign_nibble ? 1 : 0),
                             accumulator(fp, which));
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
        return packed_load<rule, no_sign>(item_end, ecx, edx, ebp, which);                 \
    }

// The fast paths of the loads with a sign nibble are in packed_load_i386.S;
// these take what they hand over.
PACKED_LOAD(tmc_3702_general, 1, packed_sign_b_or_d, false)
PACKED_LOAD(tmc_3712_general, 2, packed_sign_b_or_d, false)
PACKED_LOAD(tmc_3741_general, 1, packed_sign_d_only, false)
PACKED_LOAD(tmc_3751_general, 2, packed_sign_d_only, false)
PACKED_LOAD(tmc_3704_general, 1, packed_sign_ignored, false)
PACKED_LOAD(tmc_3714_general, 2, packed_sign_ignored, false)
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
