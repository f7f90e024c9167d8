// Stores of accumulator 2 into binary and packed items and into 32-bit
// register values.
#include <string.h>
#include "gencode/acc_bcd.h"
#include "gencode/acc_load_store.h"
#include "gencode/acc_primitives.h"
#include "gencode/item_formats.h"
#include "gencode/packed_store_i386.h"
#include "gencode/slot_routines.h"
#include "gencode_routines.h"
#include "kernel/u128.h"

namespace {

int digits_to_place(const dec_acc* a, int alignment)
{
    if (a->exponent == 0)
        return 0;
    return int{a->exponent} - (acc_exponent_bias - 20) - alignment;
}

// The value's low-order integer digits (at most limit) as a 128-bit integer
// (high-order bits beyond 128 dropped). Values of more than 40 integer
// digits give 0.
u128 integer_to_binary(const dec_acc* a, int alignment, int limit)
{
    const int k = digits_to_place(a, alignment);
    if (k <= 0 || k > acc_digit_count_max)
        return u128{0, 0};
    if (k <= 9)
        return u128_from(acc_integer_low_digits(a, alignment, limit));
    const int kept = k < limit ? k : limit;
    // Four digits at a time, the first group short when kept is not a multiple of four.
    u128 x{0, 0};
    int j = k - kept + 1;
    while (j <= k) {
        const int take = (k - j + 1) % 4 == 0 ? 4 : (k - j + 1) % 4;
        uint32_t group = 0;
        uint32_t scale = 1;
        for (int i = 0; i < take; ++i, ++j) {
            group = group * 10 + acc_digit(a, j);
            scale *= 10;
        }
        x = u128_add(u128_mul(x, u128_from(scale)), u128_from(group));
    }
    return x;
}

// A floating form into a binary item of at most 8 bytes: scaled to a
// 64-bit integer in slot B, then stored as a slot store does.
void store_binary_from_float(uint8_t* item, uint32_t count, int limit, uint32_t alignment, char* fp, uint32_t flags)
{
    arith_work_area* w = work_area_of(fp);
    uint64_t x = 0;
    float_to_scaled_binary(&w->acc2, &x, limit, static_cast<int>(alignment), (flags & binary_signed) ? 1 : 0);
    slot_put(w->slot_b, x);
    if (flags & binary_native_order)
        slot_store_native_b(item, static_cast<int32_t>(count), fp);
    else
        tmc_6013(item, static_cast<int32_t>(count), fp);
}

uint32_t store_binary(uint8_t* item, uint32_t count, int limit, uint32_t alignment, char* fp, uint32_t flags)
{
    if (acc_is_floating(&work_area_of(fp)->acc2) && count <= sizeof(uint64_t)) {
        store_binary_from_float(item, count, limit, alignment, fp, flags);
        return 0;
    }
    const dec_acc* a = acc_store_source(work_area_of(fp), static_cast<int>(alignment));
    // The 16-byte scratch of the conversion lives here, not in the work area.
    u128 x = integer_to_binary(a, static_cast<int>(alignment), limit);
    const bool negative = (flags & binary_signed) != 0 && acc_negative(a);
    if (negative)
        x = u128_sub(u128_from(0), x);
    const uint8_t fill = negative ? 0xFF : 0x00;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t half = i < 8 ? x.lo : x.hi;
        const uint8_t b = i < 16 ? static_cast<uint8_t>(half >> (8 * (i % 8))) : fill;
        if (flags & binary_native_order)
            item[i] = b;
        else
            item[-1 - static_cast<int>(i)] = b;
    }
    return 0;
}

// Packed store flags.
enum : uint32_t { packed_negative_d = 0x01, packed_no_sign = 0x02 };

// An item of more than 20 bytes (outside the usual sizes): its last 20
// bytes from the value's 40 nibbles, the bytes above them digit by digit.
// Nibble p from the item's end holds digit k - (p - units).
uint32_t store_long_packed(uint8_t* end, int bytes, const dec_acc* a, int k, int units)
{
    acc_bcd::fraction nibbles;
    acc_bcd::load(nibbles, a);
    acc_bcd::shift(nibbles, k + units - acc_digit_count_max);
    if (units != 0)
        nibbles[0] &= ~uint32_t{0xF};   // the sign nibble's place
    uint32_t seen = 0;
    for (int i = 0; i < acc_digit_words; ++i) {
        seen |= nibbles[i];
        const uint32_t high_first = __builtin_bswap32(nibbles[i]);
        memcpy(end - 4 * i - 4, &high_first, sizeof high_first);
    }
    auto digit = [&](int j) -> unsigned { return j >= 1 && j <= acc_digit_count_max ? acc_digit(a, j) : 0; };
    for (int i = 4 * acc_digit_words; i < bytes; ++i) {
        const unsigned lo = digit(k - (2 * i - units));
        const unsigned hi = digit(k - (2 * i + 1 - units));
        seen |= lo | hi;
        end[-1 - i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return seen;
}

// An item of 1-3 bytes := the low bytes of x; returns the digits stored.
inline uint32_t put_packed_bytes(uint8_t* end, int bytes, uint32_t x)
{
    x &= ~uint32_t{0} >> (32 - 8 * bytes);
    end[-1] = static_cast<uint8_t>(x);
    if (bytes >= 2)
        end[-2] = static_cast<uint8_t>(x >> 8);
    if (bytes == 3)
        end[-3] = static_cast<uint8_t>(x >> 16);
    return x;
}

// The item's words from its end, the last nibble below digit 1 of the
// fraction's bytes from src on (one nibble into src when odd): a word read
// from there a whole number of bytes on gives the item's word as many bytes
// back from its end. The item's first four bytes are one more word when its
// length is not a whole number of words. Returns the OR of the digits
// stored; the sign nibble's place is left zero.
template <bool odd>
inline __attribute__((always_inline)) uint32_t put_packed_words(uint8_t* end, int bytes, const uint8_t* src,
                                                               uint32_t sign_place)
{
    auto word = [](const uint8_t* p) { return odd ? acc_bcd::word_at_odd(p) : acc_bcd::word_at(p); };
    uint32_t x = word(src) & ~sign_place;
    if (bytes < 4)
        return put_packed_bytes(end, bytes, x);
    uint32_t seen = x;
    acc_bcd::put_big_endian_word(end - 4, x);
    // At most four more whole words, unrolled: a loop's pointers would not
    // fit the registers with the rest of the store.
#pragma GCC unroll 4
    for (int j = 1; j < acc_digit_words; ++j) {
        if (4 * j + 4 > bytes)
            break;
        x = word(src + 4 * j);
        seen |= x;
        acc_bcd::put_big_endian_word(end - 4 * j - 4, x);
    }
    if ((bytes & 3) != 0) {
        x = word(src + bytes - 4);
        seen |= x;
        acc_bcd::put_big_endian_word(end - bytes, x);
    }
    return seen;
}

// The item of 1-20 bytes from the fraction: nibble p from the item's end
// holds digit k - (p - units), so the item's last nibble has 40 - k - units
// nibbles of the fraction below it.
inline __attribute__((always_inline)) uint32_t store_packed_digits(uint8_t* end, int bytes, const dec_acc* a, int k,
                                                                  int units)
{
    int below = acc_digit_count_max - k - units;
    if (below >= acc_digit_count_max || below <= -2 * bytes)
        below = -acc_digit_count_max;   // every digit of the item is zero
    const acc_bcd::padded_bytes v(a->digits);
    const uint8_t* src = v.from(below);
    const uint32_t sign_place = units != 0 ? 0xFu : 0u;
    if (below & 1)
        return put_packed_words<true>(end, bytes, src, sign_place);
    return put_packed_words<false>(end, bytes, src, sign_place);
}

// An item of 1-4 bytes: when its digits all lie in the fraction's top word
// they are taken from there, with no copy.
inline __attribute__((always_inline)) uint32_t store_short_packed(uint8_t* end, int bytes, const dec_acc* a, int k,
                                                                 int units)
{
    const int below = acc_digit_count_max - k - units;
    if (static_cast<unsigned>(below - (acc_digit_count_max - 8)) >= 8)
        return store_packed_digits(end, bytes, a, k, units);
    const uint32_t x = a->digits[acc_digit_words - 1] >> 4 * (below - (acc_digit_count_max - 8)) &
                       ~(units != 0 ? 0xFu : 0u);
    if (bytes < 4)
        return put_packed_bytes(end, bytes, x);
    acc_bcd::put_big_endian_word(end - 4, x);
    return x;
}

// Accumulator 2 made ready for a store, out of line.
__attribute__((noinline)) const dec_acc* prepared_store_source(arith_work_area* w, int alignment)
{
    return acc_store_source_prepared(w, alignment);
}

// Out of line with its arguments in registers, so that the entries that
// inline the stores need no frame for stack arguments.
struct long_store {
    uint8_t* end;
    int bytes, k, units;
};
__attribute__((noinline)) uint32_t store_long_packed_digits(const long_store& s, const dec_acc* a)
{
    return store_long_packed(s.end, s.bytes, a, s.k, s.units);
}

inline __attribute__((always_inline)) uint32_t store_packed(uint8_t* end, uint32_t count, uint32_t alignment,
                                                           char* fp, uint32_t flags, uint8_t sign)
{
    const int bytes = static_cast<int>(count);
    arith_work_area* w = work_area_of(fp);
    const dec_acc* a = &w->acc2;
    if (!acc_store_ready(a))
        a = prepared_store_source(w, static_cast<int>(alignment));
    const int k = digits_to_place(a, static_cast<int>(alignment));
    // With a sign nibble the units digit is nibble 1 counted back from the item's last.
    const int units = (flags & packed_no_sign) ? 0 : 1;
    uint32_t seen = 0;
    if (bytes > 4 * acc_digit_words)
        seen = store_long_packed_digits({end, bytes, k, units}, a);
    else if (bytes > 4)
        seen = store_packed_digits(end, bytes, a, k, units);
    else if (bytes > 0)
        seen = store_short_packed(end, bytes, a, k, units);
    const bool nonzero = seen != 0;
    if (!(flags & packed_no_sign)) {
        const bool negative = (flags & packed_negative_d) && nonzero && acc_negative(a);
        end[-1] = static_cast<uint8_t>((end[-1] & 0xF0) | (negative ? uint8_t{packed_sign_negative} : sign));
    }
    if (!nonzero)
        return 0;
    return acc_negative(a) ? store_negative : store_nonzero;
}

uint32_t store_int32(int limit, uint32_t alignment, char* fp, bool signed_value)
{
    const dec_acc* acc2 = &work_area_of(fp)->acc2;
    if (acc_is_floating(acc2)) {
        uint64_t x = 0;
        float_to_scaled_binary(acc2, &x, limit, static_cast<int>(alignment), signed_value ? 1 : 0);
        return static_cast<uint32_t>(x);
    }
    const dec_acc* a = acc_store_source(work_area_of(fp), static_cast<int>(alignment));
    const uint32_t v = acc_integer_low_digits(a, static_cast<int>(alignment), limit);
    return signed_value && acc_negative(a) ? 0u - v : v;
}

int digit_limit(uint32_t ebx)
{
    return ebx < static_cast<uint32_t>(store_all_digits) ? static_cast<int>(ebx) : store_all_digits;
}

} // namespace

uint32_t tmc_3532(uint8_t* item_end, uint32_t ecx, uint32_t edx, char* ebp)
{
    return store_binary(item_end, ecx, store_all_digits, edx, ebp, 0);
}
GENCODE_EXPORTS_tmc_3532

uint32_t tmc_3534(uint8_t* item_end, uint32_t ecx, uint32_t edx, char* ebp)
{
    return store_binary(item_end, ecx, store_all_digits, edx, ebp, binary_signed);
}
GENCODE_EXPORTS_tmc_3534

uint32_t tmc_3536(uint8_t* item_end, uint32_t ecx, uint32_t ebx, uint32_t edx, char* ebp)
{
    return store_binary(item_end, ecx, digit_limit(ebx), edx, ebp, 0);
}
GENCODE_EXPORTS_tmc_3536

uint32_t tmc_3538(uint8_t* item_end, uint32_t ecx, uint32_t ebx, uint32_t edx, char* ebp)
{
    return store_binary(item_end, ecx, digit_limit(ebx), edx, ebp, binary_signed);
}
GENCODE_EXPORTS_tmc_3538

uint32_t tmc_3632(uint8_t* item, uint32_t ecx, uint32_t edx, char* ebp)
{
    return store_binary(item, ecx, store_all_digits, edx, ebp, binary_native_order);
}

uint32_t tmc_3634(uint8_t* item, uint32_t ecx, uint32_t edx, char* ebp)
{
    return store_binary(item, ecx, store_all_digits, edx, ebp, binary_native_order | binary_signed);
}
GENCODE_EXPORTS_tmc_3634

uint32_t tmc_3636(uint8_t* item, uint32_t ecx, uint32_t ebx, uint32_t edx, char* ebp)
{
    return store_binary(item, ecx, digit_limit(ebx), edx, ebp, binary_native_order);
}

uint32_t tmc_3638(uint8_t* item, uint32_t ecx, uint32_t ebx, uint32_t edx, char* ebp)
{
    return store_binary(item, ecx, digit_limit(ebx), edx, ebp, binary_native_order | binary_signed);
}

#define PACKED_STORE(symbol, flags, sign)                                                  \
    uint32_t symbol(uint8_t* item_end, uint32_t ecx, uint32_t edx, char* ebp)              \
    {                                                                                      \
        return store_packed(item_end, ecx, edx, ebp, flags, sign);                         \
    }

PACKED_STORE(tmc_3732, 0, packed_sign_unsigned)
GENCODE_EXPORTS_tmc_3732
// The common case of tmc_3734 is packed_store_i386.S, which hands the rest here.
PACKED_STORE(tmc_3734_general, packed_negative_d, packed_sign_positive)
PACKED_STORE(tmc_3736, packed_no_sign, 0)
GENCODE_EXPORTS_tmc_3736
PACKED_STORE(tmc_3771, packed_negative_d, packed_sign_unsigned)
PACKED_STORE(tmc_3773, packed_negative_d, 0x0B)
PACKED_STORE(tmc_3775, 0, packed_sign_positive)

uint32_t tmc_3832(uint32_t edx, char* ebp)
{
    return store_int32(store_all_digits, edx, ebp, false);
}

uint32_t tmc_3834(uint32_t edx, char* ebp)
{
    return store_int32(store_all_digits, edx, ebp, true);
}

uint32_t tmc_3836(uint32_t ebx, uint32_t edx, char* ebp)
{
    return store_int32(digit_limit(ebx), edx, ebp, false);
}

uint32_t tmc_3838(uint32_t ebx, uint32_t edx, char* ebp)
{
    return store_int32(digit_limit(ebx), edx, ebp, true);
}
