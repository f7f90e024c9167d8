// Moves, comparisons, addition and subtraction of binary items byte by byte,
// on the significance view of binary_items.h, for both byte orders.
#include "gencode/binary_items.h"

void bin_move(const bin_view& dst, const bin_view& src, bool is_signed)
{
    const uint8_t ext = src.extension(is_signed);   // read before any byte is written
    for (int k = dst.length - 1; k >= 0; --k)
        dst.put(k, src.at(k, ext));
}

int32_t bin_compare(const bin_view& a, const bin_view& b, bool is_signed)
{
    if (is_signed && a.negative() != b.negative())
        return a.negative() ? 1 : -1;
    const uint8_t ea = a.extension(is_signed), eb = b.extension(is_signed);
    for (int k = (a.length > b.length ? a.length : b.length) - 1; k >= 0; --k) {
        const uint8_t x = a.at(k, ea), y = b.at(k, eb);
        if (x != y)
            return y > x ? 1 : -1;
    }
    return 0;
}

// The extension loops stop as soon as what is left to add to the remaining
// destination bytes changes none of them: a zero addend (no carry, positive
// source) or 0x100 (carry into a negative source's 0xFF extension). The
// carry out of the top is then known without walking the rest.
bin_sum bin_add(const bin_view& dst, const bin_view& src, bool is_signed)
{
    const int common = src.length < dst.length ? src.length : dst.length;
    uint32_t s = 0;
    for (int k = 0; k < common; ++k) {
        s = uint32_t{dst.get(k)} + src.get(k) + (s >> 8);
        dst.put(k, static_cast<uint8_t>(s));
    }
    const uint32_t ext = src.extension(is_signed);
    for (int k = common; k < dst.length; ++k) {
        const uint32_t addend = ext + (s >> 8);
        if (addend == 0 || addend == 0x100)
            return {addend, k};
        s = dst.get(k) + addend;
        dst.put(k, static_cast<uint8_t>(s));
    }
    return {dst.length > 0 ? s : 0, dst.length};
}

// The running value is byte + 255 + (previous >> 8) - subtrahend starting from
// 256: bit 8 is set while no borrow is pending.
bin_sum bin_subtract(const bin_view& dst, const bin_view& src, bool is_signed)
{
    const int common = src.length < dst.length ? src.length : dst.length;
    uint32_t r = 0x100;
    for (int k = 0; k < common; ++k) {
        r = dst.get(k) + 255u + (r >> 8) - src.get(k);
        dst.put(k, static_cast<uint8_t>(r));
    }
    const uint32_t ext = src.extension(is_signed);
    for (int k = common; k < dst.length; ++k) {
        const uint32_t taken = ext + 1 - (r >> 8);
        if (taken == 0)
            return {0x100, k};
        if (taken == 0x100)
            return {0, k};
        r = dst.get(k) + 256u - taken;
        dst.put(k, static_cast<uint8_t>(r));
    }
    return {dst.length > 0 ? r : 0x100, dst.length};
}

bin_sum bin_abs_difference(const bin_view& dst, const bin_view& src)
{
    const bin_sum diff = bin_subtract(dst, src, false);
    bool negate = (diff.eax & 0x100) == 0;
    for (int k = dst.length; k < src.length && !negate; ++k)
        negate = src.get(k) != 0;       // a longer source with more above the destination is larger
    if (!negate)
        return diff;
    uint32_t c = 1;
    for (int k = 0; k < dst.length; ++k) {
        c = 255u - dst.get(k) + c;
        dst.put(k, static_cast<uint8_t>(c));
        c >>= 8;
    }
    return {0, dst.length};
}
