// Binary items of any byte length, seen by significance: byte k of an item
// is its k-th byte from the low-order end, whatever the byte order in
// memory. The routines of both byte orders share one body over this view.
#pragma once
#include <stdint.h>

struct bin_view {
    uint8_t* low;   // the low-order byte
    int step;       // +1 for native (little-endian) items, -1 for big-endian ones
    int length;

    uint8_t get(int k) const { return low[k * step]; }
    void put(int k, uint8_t b) const { low[k * step] = b; }
    bool negative() const { return length > 0 && (get(length - 1) & 0x80) != 0; }
    // The byte that extends the item beyond its length.
    uint8_t extension(bool is_signed) const { return is_signed && negative() ? 0xFF : 0x00; }
    // Byte k, extended beyond the length.
    uint8_t at(int k, uint8_t ext) const { return k < length ? get(k) : ext; }
};

inline int clamp_length(int32_t n) { return n < 0 ? 0 : n; }

// Big-endian item by its start address and by its end address; native item
// by its start and by its end.
inline bin_view big_endian_from_start(uint8_t* start, int n) { return {start + n - 1, -1, n}; }
inline bin_view big_endian_from_end(uint8_t* end, int n) { return {end - 1, -1, n}; }
inline bin_view native_from_start(uint8_t* start, int n) { return {start, 1, n}; }
inline bin_view native_from_end(uint8_t* end, int n) { return {end - n, 1, n}; }

// dst := src, zero- or sign-extended or truncated on the high-order side;
// the high-order bytes are written first.
void bin_move(const bin_view& dst, const bin_view& src, bool is_signed);
// Sign of (b - a): -1, 0 or +1.
int32_t bin_compare(const bin_view& a, const bin_view& b, bool is_signed);

// Result of an addition or subtraction: the value of EAX (bit 8 the carry, or
// "no borrow", out of the destination's top byte) and the count of low-order
// destination bytes written.
struct bin_sum {
    uint32_t eax;
    int touched;
};
bin_sum bin_add(const bin_view& dst, const bin_view& src, bool is_signed);
bin_sum bin_subtract(const bin_view& dst, const bin_view& src, bool is_signed);
// dst := |dst - src| for unsigned items; EAX bit 8 set when no negation was needed.
bin_sum bin_abs_difference(const bin_view& dst, const bin_view& src);
