// The shared body of the display class tests (IS NUMERIC on zoned items,
// ASCII and EBCDIC): where the sign byte sits, which sign bytes and digit
// bytes are accepted, and whether an all-space item also belongs. A routine
// is one row of these and a call of display_class_test.
//
// Items are addressed by their end (one past the last byte) and n, the
// digit positions; a separate sign byte comes in addition to n. The scan
// runs from the end backwards and stops at the first byte that fails. The
// answer is 0 when the item belongs; 1 when the sign byte fails; otherwise
// the bytes from the item's start up to and including the failing one.
#pragma once
#include <stdint.h>

enum class sign_at : uint8_t {
    none,               // digits only
    leading_embedded,   // the sign rides on the first of the n bytes
    trailing_embedded,  // ... on the last of them
    leading_separate,   // one sign byte before the n digits
    trailing_separate,  // one sign byte after them (the end address is after it)
};

using byte_class = bool (*)(uint8_t);

struct display_class {
    sign_at sign;
    byte_class sign_ok;   // unused when sign is none
    byte_class digit_ok;
    uint8_t space;        // 0: no space form; else the item may be n such bytes instead
};

// Negative counts are taken as 0, so nothing outside the item is read.
uint32_t display_class_test(const display_class& c, const uint8_t* end, int32_t n);

// The forwards scan of the alphabetic tests: the bytes not yet examined when
// the first byte outside the class stops it (0 when every byte belongs).
template <typename Accept>
inline uint32_t forward_class_scan(const uint8_t* start, int32_t length, Accept accept)
{
    for (int32_t i = 0; i < length; ++i)
        if (!accept(start[i]))
            return static_cast<uint32_t>(length - i);
    return 0;
}

inline bool in_range(uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; }
