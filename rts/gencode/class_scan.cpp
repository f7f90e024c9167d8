#include "gencode/class_scan.h"

namespace {

// Bytes [from, to) of an item starting at `start`, last byte first.
uint32_t scan_back(const uint8_t* start, const uint8_t* from, const uint8_t* to, byte_class ok)
{
    for (const uint8_t* p = to; p > from;) {
        --p;
        if (!ok(*p))
            return static_cast<uint32_t>(p - start) + 1;
    }
    return 0;
}

uint32_t numeric_test(const display_class& c, const uint8_t* end, int32_t n)
{
    switch (c.sign) {
    case sign_at::none:
        return scan_back(end - n, end - n, end, c.digit_ok);
    case sign_at::leading_embedded:
        if (n == 0)
            return 0;
        if (!c.sign_ok(end[-n]))
            return 1;
        return scan_back(end - n, end - n + 1, end, c.digit_ok);
    case sign_at::trailing_embedded:
        if (n == 0)
            return 0;
        if (!c.sign_ok(end[-1]))
            return 1;
        return scan_back(end - n, end - n, end - 1, c.digit_ok);
    case sign_at::leading_separate:
        if (!c.sign_ok(end[-n - 1]))
            return 1;
        return scan_back(end - n - 1, end - n, end, c.digit_ok);
    case sign_at::trailing_separate:
        if (!c.sign_ok(end[-1]))
            return 1;
        return scan_back(end - n - 1, end - n - 1, end - 1, c.digit_ok);
    }
    return 1;
}

} // namespace

uint32_t display_class_test(const display_class& c, const uint8_t* end, int32_t n)
{
    if (n < 0)
        n = 0;
    const uint32_t answer = numeric_test(c, end, n);
    if (answer == 0 || c.space == 0)
        return answer;
    // Not numeric: the whole item may be spaces, its separate sign byte
    // included (a trailing-sign item "1  " is not blank). The answer is what
    // is left once the trailing spaces are taken off.
    const bool separate = c.sign == sign_at::leading_separate || c.sign == sign_at::trailing_separate;
    const int32_t m = n + (separate ? 1 : 0);
    int32_t left = m;
    while (left > 0 && end[left - m - 1] == c.space)
        --left;
    return static_cast<uint32_t>(left);
}
