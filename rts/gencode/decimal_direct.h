// Digit-serial arithmetic on display and packed items in place, shared by
// the direct display and packed routines. A digit view addresses an item by
// its end; digit 0 is the last (least significant) one. Digit values are
// taken as they stand (not validated) and written back four bits wide, so
// bad digits give bad digits, never a changed zone or sign nibble.
#pragma once
#include <stdint.h>

// Display digits: one a byte, the digit in the low nibble, written zone | digit.
struct display_digits {
    uint8_t* end;
    int count;
    uint8_t zone;

    unsigned get(int j) const { return end[-1 - j] & 0x0Fu; }
    void put(int j, unsigned d) const { end[-1 - j] = static_cast<uint8_t>(zone | (d & 0x0F)); }
};

// Packed digits of an item of `bytes` bytes whose last low nibble is the sign:
// 2 x bytes - 1 digits, digit 0 in the last byte's high nibble.
struct packed_digits {
    uint8_t* end;
    int count;

    static packed_digits of(uint8_t* end, int bytes) { return {end, bytes > 0 ? 2 * bytes - 1 : 0}; }
    unsigned get(int j) const
    {
        const uint8_t b = end[-1 - (j + 1) / 2];
        return j % 2 == 0 ? b >> 4 : b & 0x0Fu;
    }
    void put(int j, unsigned d) const
    {
        uint8_t& b = end[-1 - (j + 1) / 2];
        b = static_cast<uint8_t>(j % 2 == 0 ? (b & 0x0F) | ((d & 0x0F) << 4) : (b & 0xF0) | (d & 0x0F));
    }
};

template <class V>
bool digits_zero(const V& v)
{
    for (int j = 0; j < v.count; ++j)
        if (v.get(j) != 0)
            return false;
    return true;
}

// dst += src on magnitudes. The carry runs into the destination's extra
// high-order digits and stops when it dies; beyond them it is lost, as are a
// longer source's extra digits.
template <class V>
void add_magnitudes(const V& dst, const V& src)
{
    const int common = src.count < dst.count ? src.count : dst.count;
    unsigned carry = 0;
    for (int j = 0; j < common; ++j) {
        unsigned s = dst.get(j) + src.get(j) + carry;
        carry = s > 9;
        dst.put(j, carry ? s - 10 : s);
    }
    for (int j = common; j < dst.count && carry; ++j) {
        unsigned s = dst.get(j) + 1;
        carry = s > 9;
        dst.put(j, carry ? s - 10 : s);
    }
}

// dst := |dst - src| on magnitudes (modulo the destination's width). A borrow
// out of the top, or non-zero digits of a longer source above the
// destination, mean the source was larger: the destination then becomes its
// ten's complement. Answers whether it did.
template <class V>
bool subtract_magnitudes(const V& dst, const V& src)
{
    const int common = src.count < dst.count ? src.count : dst.count;
    int borrow = 0;
    for (int j = 0; j < common; ++j) {
        int t = static_cast<int>(dst.get(j)) - static_cast<int>(src.get(j)) - borrow;
        borrow = t < 0;
        dst.put(j, static_cast<unsigned>(borrow ? t + 10 : t));
    }
    for (int j = common; j < dst.count && borrow; ++j) {
        int t = static_cast<int>(dst.get(j)) - 1;
        borrow = t < 0;
        dst.put(j, static_cast<unsigned>(borrow ? t + 10 : t));
    }
    for (int j = dst.count; j < src.count && !borrow; ++j)
        borrow = src.get(j) != 0;
    if (!borrow)
        return false;
    int b = 0;
    for (int j = 0; j < dst.count; ++j) {
        int t = -static_cast<int>(dst.get(j)) - b;
        b = t < 0;
        dst.put(j, static_cast<unsigned>(b ? t + 10 : t));
    }
    return true;
}

// Signed dst := dst + src (or - src): equal effective signs add magnitudes,
// different ones subtract them, the sign flipping with a complement.
// Answers the result's sign (true: negative).
template <class V>
bool add_signed(const V& dst, bool dst_negative, const V& src, bool src_negative, bool subtract)
{
    if ((src_negative != subtract) == dst_negative) {
        add_magnitudes(dst, src);
        return dst_negative;
    }
    return subtract_magnitudes(dst, src) ? !dst_negative : dst_negative;
}

// Sign of (b - a) for magnitudes aligned on their last digits; element(j)
// gives digit j of an operand, the longer one's extra digits against filler(j).
template <class A, class B, class F>
int32_t compare_aligned(const A& a, int a_count, const B& b, int b_count, const F& filler)
{
    for (int j = (a_count > b_count ? a_count : b_count) - 1; j >= 0; --j) {
        const unsigned x = j < a_count ? a(j) : filler(j), y = j < b_count ? b(j) : filler(j);
        if (x != y)
            return y > x ? 1 : -1;
    }
    return 0;
}
