// IEEE <-> IBM hexadecimal conversions: the documented cases, the bottom of
// the IBM range where the exponent arithmetic turns negative, and random
// values checked against the exact value computed in extended precision.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <array>
#include <random>
#include "gencode/float_ibm_ieee.h"
#include "tests/gencode/oracle_support.h"

namespace {

using ibm8 = std::array<uint8_t, 8>;
using ibm4 = std::array<uint8_t, 4>;

uint32_t bits_of(float f)
{
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}

ibm8 to_long(double v, int32_t* result)
{
    ibm8 out;
    out.fill(0xEE);
    *result = kQ_ieee_to_longibm(out.data(), &v);
    return out;
}

double from_long(const ibm8& in)
{
    double out = 12345.0;
    EXPECT_EQ(kQ_longibm_to_ieee(&out, in.data()), 0);
    return out;
}

ibm8 ibm_long(uint8_t exponent_byte, uint64_t fraction56)
{
    ibm8 out;
    out[0] = exponent_byte;
    for (int i = 7; i >= 1; --i, fraction56 >>= 8)
        out[i] = uint8_t(fraction56);
    return out;
}

// The exact value of an IBM long item: a 56-bit fraction fits the 64-bit
// significand of long double.
long double ibm_long_value(const ibm8& in)
{
    uint64_t fraction = 0;
    for (int i = 1; i <= 7; ++i)
        fraction = (fraction << 8) | in[i];
    long double v = ldexpl((long double)fraction, 4 * ((in[0] & 0x7F) - 64) - 56);
    return (in[0] & 0x80) ? -v : v;
}

// The IBM long form of a double, computed from its value: the exponent that
// puts the leading hexadecimal digit first, or exponent 0 with the fraction
// rounded half to even (the current rounding mode) below the range.
ibm8 expected_long(double v)
{
    long double a = fabsl((long double)v);
    int e = 0;
    frexpl(a, &e);                        // a = m x 2^e, 0.5 <= m < 1
    int exponent = (e + 3 >= 0 ? (e + 3) / 4 : -((-(e + 3) + 3) / 4)) + 64;   // ceil(e / 4) + 64
    if (exponent < 0)
        exponent = 0;
    long double scaled = ldexpl(a, 56 - 4 * (exponent - 64));
    uint64_t fraction = uint64_t(llrintl(scaled));
    if (fraction == 0)
        return ibm8{};
    return ibm_long(uint8_t((v < 0 ? 0x80 : 0) | exponent), fraction);
}

} // namespace

TEST(IbmIeee, DocumentedLongCases)
{
    struct row { double v; ibm8 ibm; int32_t result; };
    const row rows[] = {
        {1.0, {0x41, 0x10, 0, 0, 0, 0, 0, 0}, 0},
        {0.5, {0x40, 0x80, 0, 0, 0, 0, 0, 0}, 0},
        {-1.0, {0xC1, 0x10, 0, 0, 0, 0, 0, 0}, 0},
        {0.1, {0x40, 0x19, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A}, 0},
        {INFINITY, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1},
        {-INFINITY, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1},
        {NAN, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1},
        {1e300, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1},
        {from_bits(1), {}, -1},                           // denormal
        {-from_bits(0x000FFFFFFFFFFFFF), {}, -1},
        {0.0, {}, 0},
        {-0.0, {}, 0},                                    // the sign of zero goes
        {ldexp(1.0, -260), {0x00, 0x10, 0, 0, 0, 0, 0, 0}, 0},
        {ldexp(1.0, -264), {0x00, 0x01, 0, 0, 0, 0, 0, 0}, -1},
        // t = b - 763 of -1, -2, -3: exponent 0 with a shift of 3, 2, 1.
        {ldexp(1.0, -261), {0x00, 0x08, 0, 0, 0, 0, 0, 0}, -1},
        {ldexp(1.0, -262), {0x00, 0x04, 0, 0, 0, 0, 0, 0}, -1},
        {-ldexp(1.0, -263), {0x80, 0x02, 0, 0, 0, 0, 0, 0}, -1},
        // Largest IBM long magnitude, exactly representable as a double
        // only to 53 bits: 1 - 2^-53 in the top exponent rounds to itself.
        {ldexp(1.0 - ldexp(1.0, -53), 252), {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF8}, 0},
        {ldexp(1.0, 252), {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1},
    };
    for (const row& r : rows) {
        int32_t result = 99;
        EXPECT_EQ(to_long(r.v, &result), r.ibm) << r.v;
        EXPECT_EQ(result, r.result) << r.v;
    }
}

TEST(IbmIeee, BelowTheRangeTheFractionRoundsHalfToEven)
{
    // t = -1, -2, -3 with every significand bit set, and values whose lost
    // bits are exactly a half, just above a half and just below.
    for (int b : {762, 761, 760, 759, 756, 700, 550}) {
        for (uint64_t fraction : {uint64_t(0), uint64_t(0xFFFFFFFFFFFFF), uint64_t(0x8000000000000),
                                  uint64_t(0x0000000000008), uint64_t(0x0000000000018),
                                  uint64_t(0x0000000000009), uint64_t(0x0000000000007),
                                  uint64_t(0x123456789ABCD)}) {
            double v = from_bits((uint64_t(b) << 52) | fraction);
            int32_t result = 99;
            ibm8 got = to_long(v, &result);
            EXPECT_EQ(got, expected_long(v)) << b << " " << fraction;
            EXPECT_EQ(result, (got[1] >> 4) ? 0 : -1) << b << " " << fraction;
        }
    }
    // Exactly half the smallest unit rounds to zero (even); more than half to one unit.
    int32_t result = 99;
    EXPECT_EQ(to_long(ldexp(1.0, -313), &result), ibm8{});
    EXPECT_EQ(result, -1);
    EXPECT_EQ(to_long(ldexp(1.5, -313), &result), ibm_long(0x00, 1));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(to_long(-ldexp(1.0, -314), &result), ibm8{});
    EXPECT_EQ(result, -1);
}

TEST(IbmIeee, DocumentedLongToIeeeCases)
{
    EXPECT_EQ(from_long({0x41, 0x10, 0, 0, 0, 0, 0, 0}), 1.0);
    EXPECT_EQ(from_long({0xC1, 0x10, 0, 0, 0, 0, 0, 0}), -1.0);
    // A tie rounds to even, carrying out of the significand: exactly 4.0.
    EXPECT_EQ(bits_of(from_long({0x41, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})), bits_of(4.0));
    for (uint8_t exponent : {0x00, 0x41, 0x80, 0xFF}) {   // zero fraction: +0.0 whatever the rest
        EXPECT_EQ(bits_of(from_long({exponent, 0, 0, 0, 0, 0, 0, 0})), 0u) << int(exponent);
    }
    // Unnormalized fractions at the bottom and the largest magnitude at the top.
    EXPECT_EQ(from_long(ibm_long(0x00, 1)), ldexp(1.0, -312));
    EXPECT_EQ(from_long(ibm_long(0x80, 0x00000000000003)), -ldexp(3.0, -312));
    EXPECT_EQ(from_long(ibm_long(0x7F, 0xFFFFFFFFFFFFFF)), ldexp(1.0, 252));
}

TEST(IbmIeee, RandomDoublesConvertExactlyAndBack)
{
    std::mt19937_64 random(20261231);
    for (int n = 0; n < 20000; ++n) {
        // Exponents spanning the IBM range and a little beyond both ends.
        uint64_t b = 700 + random() % (1300 - 700);
        uint64_t bits = (random() & 0x800FFFFFFFFFFFFF) | (b << 52);
        double v = from_bits(bits);
        int32_t result = 99;
        ibm8 got = to_long(v, &result);
        if (b > 1274) {   // above 16^63
            EXPECT_EQ(result, 1) << v;
            EXPECT_EQ(got, ibm_long((v < 0 ? 0x80 : 0) | 0x7F, 0xFFFFFFFFFFFFFF)) << v;
            continue;
        }
        ASSERT_EQ(got, expected_long(v)) << std::hexfloat << v;
        if (b >= 763) {   // within the range nothing is lost: back to the same double
            EXPECT_EQ(result, 0) << v;
            EXPECT_EQ(bits_of(from_long(got)), bits) << std::hexfloat << v;
        } else {
            EXPECT_EQ(result, -1) << v;
        }
    }
}

TEST(IbmIeee, RandomDoublesToShortTruncateTheFraction)
{
    std::mt19937_64 random(4360);
    for (int n = 0; n < 20000; ++n) {
        uint64_t b = 700 + random() % (1300 - 700);
        uint64_t bits = (random() & 0x800FFFFFFFFFFFFF) | (b << 52);
        double v = from_bits(bits);
        ibm4 got;
        got.fill(0xEE);
        int32_t long_result = 99;
        const ibm8 long_form = to_long(v, &long_result);
        EXPECT_EQ(kQ_ieee_to_shortibm(got.data(), &v), long_result) << v;
        if (b < 763 || b > 1274) {   // below the range the long form rounds first; above it saturates
            EXPECT_EQ(got, (ibm4{long_form[0], long_form[1], long_form[2], long_form[3]})) << v;
            continue;
        }
        // In range: the leading 24 bits of the exact hexadecimal fraction, cut toward zero.
        const ibm8 exact = expected_long(v);
        const int exponent = exact[0] & 0x7F;
        const uint64_t fraction24 = uint64_t(floorl(ldexpl(fabsl((long double)v), 24 - 4 * (exponent - 64))));
        const ibm4 want = {exact[0], uint8_t(fraction24 >> 16), uint8_t(fraction24 >> 8), uint8_t(fraction24)};
        ASSERT_EQ(got, want) << std::hexfloat << v;
        // Back to a double: the truncated value, never larger in magnitude.
        double back = 0;
        EXPECT_EQ(kQ_shortibm_to_ieee(&back, got.data()), 0);
        const long double truncated = ldexpl((long double)fraction24, 4 * (exponent - 64) - 24);
        EXPECT_EQ((long double)back, v < 0 ? -truncated : truncated) << std::hexfloat << v;
    }
}

TEST(IbmIeee, RandomLongItemsRoundToTheNearestDouble)
{
    std::mt19937_64 random(7);
    for (int n = 0; n < 20000; ++n) {
        ibm8 in;
        uint64_t r = random();
        memcpy(in.data(), &r, 8);
        if (n % 4 == 0)
            in[1] &= 0x0F;   // unnormalized
        if (n % 8 == 1)      // low bits that make ties and near-ties
            in[7] = uint8_t((in[7] & 0xF0) | (n & 0x0F));
        double got = from_long(in);
        double want = (double)ibm_long_value(in);   // one rounding, to nearest even
        EXPECT_EQ(bits_of(got), bits_of(want)) << std::hex << r;
    }
}

TEST(IbmIeee, ShortForms)
{
    // 0.1 truncates to its first four bytes; the code is the long form's.
    double tenth = 0.1;
    ibm4 s{};
    EXPECT_EQ(kQ_ieee_to_shortibm(s.data(), &tenth), 0);
    EXPECT_EQ(s, (ibm4{0x40, 0x19, 0x99, 0x99}));
    double tiny = ldexp(1.0, -264);
    EXPECT_EQ(kQ_ieee_to_shortibm(s.data(), &tiny), -1);
    EXPECT_EQ(s, (ibm4{0x00, 0x01, 0x00, 0x00}));
    double huge = -INFINITY;
    EXPECT_EQ(kQ_ieee_to_shortibm(s.data(), &huge), 1);
    EXPECT_EQ(s, (ibm4{0xFF, 0xFF, 0xFF, 0xFF}));

    // The largest IBM short exceeds the largest single.
    const uint8_t largest[4] = {0x7F, 0xFF, 0xFF, 0xFF};
    const uint8_t negative_largest[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    float f = 0;
    EXPECT_EQ(kQ_shortibm_to_shortieee(&f, largest), 1);
    EXPECT_EQ(bits_of(f), 0x7F7FFFFFu);
    EXPECT_EQ(kQ_shortibm_to_shortieee(&f, negative_largest), 1);
    EXPECT_EQ(bits_of(f), 0xFF7FFFFFu);
    const uint8_t one[4] = {0x41, 0x10, 0x00, 0x00};
    EXPECT_EQ(kQ_shortibm_to_shortieee(&f, one), 0);
    EXPECT_EQ(f, 1.0f);
    const uint8_t below_singles[4] = {0x01, 0x10, 0x00, 0x00};   // 16^-64: under every single
    EXPECT_EQ(kQ_shortibm_to_shortieee(&f, below_singles), 0);
    EXPECT_EQ(f, 0.0f);

    float third = 1.0f / 3.0f, nan_single = NAN;
    EXPECT_EQ(kQ_shortieee_to_shortibm(s.data(), &third), 0);
    EXPECT_EQ(s, (ibm4{0x40, 0x55, 0x55, 0x55}));
    EXPECT_EQ(kQ_shortieee_to_shortibm(s.data(), &nan_single), 1);
    EXPECT_EQ(s, (ibm4{0x7F, 0xFF, 0xFF, 0xFF}));
}

TEST(IbmIeee, RandomShortItemsAndSinglesBothWays)
{
    std::mt19937 random(1961);
    for (int n = 0; n < 20000; ++n) {
        uint32_t r = random();
        uint8_t in[4] = {uint8_t(r >> 24), uint8_t(r >> 16), uint8_t(r >> 8), uint8_t(r)};
        // Short to double is exact: the fraction has 24 bits.
        double d = 0;
        EXPECT_EQ(kQ_shortibm_to_ieee(&d, in), 0);
        ibm8 wide = {in[0], in[1], in[2], in[3], 0, 0, 0, 0};
        EXPECT_EQ((long double)d, ibm_long_value(wide)) << std::hex << r;
        // A normalized short item comes back unchanged through the double.
        if ((in[1] >> 4) != 0) {
            ibm4 back{};
            EXPECT_EQ(kQ_ieee_to_shortibm(back.data(), &d), 0);
            EXPECT_EQ(back, (ibm4{in[0], in[1], in[2], in[3]})) << std::hex << r;
        }
        // Short to single: the double rounded once, or the largest single.
        float f = 0;
        int32_t code = kQ_shortibm_to_shortieee(&f, in);
        if (fabs(d) > 3.4028234663852886e38) {
            EXPECT_EQ(code, 1);
            EXPECT_EQ(bits_of(f), (in[0] & 0x80 ? 0xFF7FFFFFu : 0x7F7FFFFFu));
        } else {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(bits_of(f), bits_of(float(d))) << std::hex << r;
        }
        // Singles to short: the truncated IBM form of the widened value.
        uint32_t single_bits = random();
        float single;
        memcpy(&single, &single_bits, sizeof single);
        double widened = single;
        ibm4 got{}, want{};
        int32_t got_code = kQ_shortieee_to_shortibm(got.data(), &single);
        EXPECT_EQ(got_code, kQ_ieee_to_shortibm(want.data(), &widened));
        EXPECT_EQ(got, want);
        if (!isnan(single) && !isinf(single) && single != 0) {
            ibm8 exact = expected_long(widened);   // a single's 24 bits fit: nothing is lost
            EXPECT_EQ(got, (ibm4{exact[0], exact[1], exact[2], exact[3]})) << single;
        }
    }
}
