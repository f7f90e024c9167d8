// IEEE 754 <-> IBM hexadecimal floating point. The 56-bit IBM fraction is
// held in the low bits of a 64-bit word; bit 52 is the IEEE hidden bit.
#include "gencode/float_ibm_ieee.h"
#include <string.h>

namespace {

constexpr uint64_t fraction_bits_52 = (uint64_t(1) << 52) - 1;
constexpr uint64_t hidden_bit = uint64_t(1) << 52;
constexpr uint64_t ibm_fraction_mask = (uint64_t(1) << 56) - 1;
constexpr uint64_t first_hex_digit = uint64_t(0xF) << 52;   // of a 56-bit fraction
constexpr int ibm_exponent_max = 0x7F;
// b - 763 is four times the IBM exponent plus the shift that brings the
// 53-bit significand to the top of the 56-bit fraction.
constexpr int ieee_ibm_exponent_offset = 763;

uint64_t double_bits(const double* source)
{
    uint64_t bits;
    memcpy(&bits, source, sizeof bits);
    return bits;
}

void store_double_bits(double* target, uint64_t bits) { memcpy(target, &bits, sizeof bits); }

void store_ibm_long(uint8_t* target, unsigned sign, unsigned exponent, uint64_t fraction)
{
    target[0] = uint8_t((sign << 7) | exponent);
    for (int i = 7; i >= 1; --i, fraction >>= 8)
        target[i] = uint8_t(fraction);
}

uint64_t load_ibm_fraction(const uint8_t* source)
{
    uint64_t fraction = 0;
    for (int i = 1; i <= 7; ++i)
        fraction = (fraction << 8) | source[i];
    return fraction;
}

// Floor division and modulo by 4: t runs negative for values near the
// bottom of the IBM range, where C's truncating / and % would be wrong.
int floor_div4(int t) { return t >> 2; }     // arithmetic shift: floor for negative t
int floor_mod4(int t) { return t & 3; }

} // namespace

int32_t kQ_ieee_to_longibm(uint8_t* ibm_long, const double* ieee)
{
    uint64_t bits = double_bits(ieee);
    unsigned sign = unsigned(bits >> 63);
    int b = int((bits >> 52) & 0x7FF);
    uint64_t fraction52 = bits & fraction_bits_52;
    if (b == 0) {   // zero or denormal: far below the IBM range; the sign of zero goes
        memset(ibm_long, 0, 8);
        return fraction52 ? ibm_convert_below_range : ibm_convert_exact;
    }
    int t = b - ieee_ibm_exponent_offset;
    int i = floor_div4(t);
    uint64_t fraction = (hidden_bit | fraction52) << floor_mod4(t);   // at most 56 bits
    if (b == 0x7FF || i > ibm_exponent_max) {   // infinity, NaN or too large
        store_ibm_long(ibm_long, sign, ibm_exponent_max, ibm_fraction_mask);
        return ibm_convert_overflow;
    }
    if (i < 0) {
        // Denormalize one hexadecimal digit at a time up to exponent 0.
        unsigned round = 0, sticky = 0;
        while (i < 0) {
            sticky |= round | unsigned((fraction & 7) != 0);
            round = unsigned(fraction >> 3) & 1;
            fraction >>= 4;
            ++i;
            if (fraction == 0 && i < 0)
                break;
        }
        if (i < 0) {
            memset(ibm_long, 0, 8);
            return ibm_convert_below_range;
        }
        if (round && (sticky || (fraction & 1)))
            ++fraction;   // half to even; cannot carry past 56 bits after a shift
        if (fraction == 0) {
            memset(ibm_long, 0, 8);
            return ibm_convert_below_range;
        }
    }
    store_ibm_long(ibm_long, sign, unsigned(i), fraction);
    return (fraction & first_hex_digit) ? ibm_convert_exact : ibm_convert_below_range;
}

int32_t kQ_longibm_to_ieee(double* ieee, const uint8_t* ibm_long)
{
    uint64_t fraction = load_ibm_fraction(ibm_long);
    if (fraction == 0) {   // zero whatever the sign and exponent
        store_double_bits(ieee, 0);
        return 0;
    }
    uint64_t sign = uint64_t(ibm_long[0] >> 7) << 63;
    int b = 4 * (ibm_long[0] & 0x7F) + ieee_ibm_exponent_offset;
    while ((fraction & first_hex_digit) == 0) {
        fraction <<= 4;
        b -= 4;
    }
    // Bring the leading bit down to the hidden-bit position (at most 3 shifts).
    unsigned round = 0, sticky = 0;
    while (fraction >> 53) {
        sticky |= round;
        round = unsigned(fraction & 1);
        fraction >>= 1;
        ++b;
    }
    if (round && (sticky || (fraction & 1))) {
        ++fraction;
        if (fraction >> 53) {   // carried out of the significand: 1.000... x 2^(b+1)
            fraction >>= 1;
            ++b;
        }
    }
    // Every IBM value lies well inside the normal double range (b in 711..1274).
    store_double_bits(ieee, sign | (uint64_t(b) << 52) | (fraction & fraction_bits_52));
    return 0;
}

int32_t kQ_ieee_to_shortibm(uint8_t* ibm_short, const double* ieee)
{
    uint8_t ibm_long[8];
    int32_t result = kQ_ieee_to_longibm(ibm_long, ieee);
    memcpy(ibm_short, ibm_long, 4);
    return result;
}

int32_t kQ_shortibm_to_ieee(double* ieee, const uint8_t* ibm_short)
{
    uint8_t ibm_long[8] = {};
    memcpy(ibm_long, ibm_short, 4);
    return kQ_longibm_to_ieee(ieee, ibm_long);
}

int32_t kQ_shortibm_to_shortieee(float* ieee, const uint8_t* ibm_short)
{
    constexpr double single_max = 3.4028234663852886e38;
    double wide;
    kQ_shortibm_to_ieee(&wide, ibm_short);
    if (wide > single_max || wide < -single_max) {
        float largest = wide < 0 ? -float(single_max) : float(single_max);
        memcpy(ieee, &largest, sizeof largest);
        return 1;
    }
    float narrow = float(wide);   // to nearest, ties to even
    memcpy(ieee, &narrow, sizeof narrow);
    return 0;
}

int32_t kQ_shortieee_to_shortibm(uint8_t* ibm_short, const float* ieee)
{
    float narrow;
    memcpy(&narrow, ieee, sizeof narrow);
    double wide = narrow;   // exact, NaN and infinity kept
    return kQ_ieee_to_shortibm(ibm_short, &wide);
}
