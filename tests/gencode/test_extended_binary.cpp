// The extended binary format: shifts, addition, multiplication, scaling by
// powers of ten, the accumulator conversions, the decimal-exponent estimate
// and the result codes at the edges of the range.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include "gencode/extended_binary.h"
#include "gencode/float_form.h"
#include "tests/gencode/acc_value_support.h"

namespace {

// The result code is dropped, so tests about NaN or infinity call xfp_from_double themselves.
xfp_value of(double d)
{
    xfp_value x;
    xfp_from_double(&x, d);
    return x;
}

// Starting from NaN makes a conversion that stores nothing fail, because NaN equals no expected
// value.
double back(const xfp_value& x)
{
    double d = NAN;
    xfp_to_double(&x, &d);
    return d;
}

// Goes through the decimal accumulator, so it shows digits that a double would lose; the value is
// rounded to the number of digits given.
std::string text_of(const xfp_value& x, int digits = 39)
{
    dec_acc a{};
    xfp_to_acc(&x, &a, acc_mode_dec39, digits);
    return acc_text(&a);
}

} // namespace

TEST(ExtendedBinary, ClearedValueAndLayout)
{
    xfp_value x;
    // Filling with a non-zero pattern first proves that clearing sets the flags and exponent
    // itself.
    memset(&x, 0xA5, sizeof x);
    xfp_clear(&x);
    EXPECT_EQ(x.flags, 0x38);
    EXPECT_EQ(x.exponent, 0);
    x = of(1.0);   // 0.1b x 2^1: the top limb's bit 13, E = 0x8000
    EXPECT_EQ(x.exponent, 0x8000);
    EXPECT_EQ(x.words[4], 0x20000000u);
    EXPECT_EQ(x.words[0] | x.words[1] | x.words[2] | x.words[3], 0u);
    // 0.75 is 0.11b, which sets bits 13 and 12 of the top limb: 0x3000 in the upper half of the
    // last word. The sign adds 0x40 to the flags, and the mantissa stays positive.
    x = of(-0.75);
    EXPECT_EQ(x.flags, 0x78);
    EXPECT_EQ(x.words[4], 0x30000000u);
}

TEST(ExtendedBinary, ShiftsMoveTheMantissaAndReportTheLastBitOut)
{
    // After the shift by 1 the two set bits stand at 138 and 137. The shift by 138 then brings the
    // upper one to bit 0 and pushes the lower one out last, hence the result 1.
    xfp_value x = of(1.5);   // mantissa bits 139 and 138
    xfp_shift_right(&x, 1);
    EXPECT_EQ(x.words[4], 0x18000000u);
    EXPECT_EQ(xfp_shift_right(&x, 138), 1) << "bit 137 went out last";
    EXPECT_EQ(x.words[0], 1u) << "bit 138 is now bit 0";
    x = of(1.5);
    EXPECT_EQ(xfp_shift_right(&x, 139), 1);
    EXPECT_EQ(x.words[0], 1u);
    // The bit pushed out is gone: shifting back restores bit 139 alone, so the word is 0x20000000
    // and not 0x30000000.
    xfp_shift_left(&x, 139);
    EXPECT_EQ(x.words[4], 0x20000000u);
    x = of(1.5);
    // 140 is the full width of the mantissa, so even the lowest bit would leave; the result must
    // be zero throughout.
    xfp_shift_left(&x, 140);
    EXPECT_EQ(x.words[0] | x.words[1] | x.words[2] | x.words[3] | x.words[4], 0u);
    x = of(1.5);
    // Each word holds two 14-bit limbs in 16-bit halves. A shift by 14 therefore moves 0x3000 from
    // the upper half to the lower one, 16 places within the word.
    xfp_shift_right(&x, 14);   // one limb: limb 9 moves to limb 8
    EXPECT_EQ(x.words[4], 0x3000u);
}

TEST(ExtendedBinary, AdditionAndMultiplication)
{
    struct row { double a, b, sum, product; };
    const row rows[] = {
        {1.5, 2.25, 3.75, 3.375}, {-1.5, 2.25, 0.75, -3.375}, {1e300, 1e-300, 1e300, 1.0000000000000000250590918352087596856961468e0},
        {3.0, -3.0, 0.0, -9.0}, {0.0, 5.0, 5.0, 0.0},
    };
    for (const row& r : rows) {
        const xfp_value a = of(r.a), b = of(r.b);
        xfp_value out;
        xfp_add(&a, &b, &out);
        EXPECT_EQ(back(out), r.sum) << r.a << " + " << r.b;
        xfp_multiply(&a, &b, &out);
        EXPECT_EQ(back(out), r.product) << r.a << " x " << r.b;
    }
    // 1 + 2^-100 is kept: the mantissa has 140 bits.
    const xfp_value one = of(1.0), tiny = of(ldexp(1.0, -100));
    xfp_value sum;
    // The sum is compared as text because a double has too few bits for it: back would return
    // exactly 1.0.
    xfp_add(&one, &tiny, &sum);
    EXPECT_EQ(text_of(sum, 40), "1.000000000000000000000000000000788860905");
}

TEST(ExtendedBinary, ResultsOutsideTheRangeGiveTheirCodes)
{
    // 1.0 has exponent 0x8000, so a product's exponent is about the sum of the two less 0x8000.
    // Twice 0xFFF0 gives 0x17FE0, above 16 bits, and twice 0x0008 falls below zero.
    xfp_value big = of(1.0), small = of(1.0), out;
    big.exponent = 0xFFF0;
    small.exponent = 0x0008;
    EXPECT_EQ(xfp_multiply(&big, &big, &out), xfp_overflow);
    EXPECT_EQ(xfp_multiply(&small, &small, &out), xfp_underflow);
    EXPECT_EQ(xfp_from_double(&out, NAN), xfp_not_a_number);
    EXPECT_EQ(xfp_from_double(&out, -INFINITY), xfp_overflow);
    EXPECT_EQ(out.flags & xfp_flag_negative, xfp_flag_negative);
    EXPECT_EQ(xfp_status_of(xfp_overflow), acc_status_overflow);
    EXPECT_EQ(xfp_status_of(xfp_underflow), acc_status_underflow);
    EXPECT_EQ(xfp_status_of(xfp_not_a_number), acc_status_float_nan);
    double d;
    xfp_value x = of(1.0);
    x.exponent = 33792;   // 2^1025
    EXPECT_EQ(xfp_to_double(&x, &d), xfp_overflow);
    EXPECT_TRUE(isinf(d));
    // The mantissa is still that of 1.0, so 31691 - 32768 makes this 2^-1077. That is less than
    // half the smallest denormal, so it becomes 0 with the underflow code.
    x.exponent = 31691;
    EXPECT_EQ(xfp_to_double(&x, &d), xfp_underflow);
    EXPECT_EQ(d, 0.0);
    x.exponent = 31694;   // 2^-1074, the smallest denormal
    // On success the return value is the exponent itself, not a separate code for success.
    EXPECT_EQ(xfp_to_double(&x, &d), 31694u);
    EXPECT_EQ(d, ldexp(1.0, -1074));
}

TEST(ExtendedBinary, ScalingByPowersOfTen)
{
    struct row { double start; int a; const char* result; };
    const row rows[] = {
        {1.0, 0, "1"}, {1.0, 5, "100000"}, {3.0, 31, "30000000000000000000000000000000"},
        {1.0, -1, "0.1"}, {5.0, -3, "0.005"},
    };
    for (const row& r : rows) {
        xfp_value x = of(r.start);
        // 0.1 and 0.005 have no finite binary form; the exact texts appear because the conversion
        // rounds to 39 digits, fewer than 140 bits can hold.
        xfp_scale_by_ten(&x, r.a);
        EXPECT_EQ(text_of(x), r.result) << r.start << " x 10^" << r.a;
    }
    // Three factors: 10^1057 = 10^1024 x 10^32 x 10^1, then back.
    xfp_value x = of(7.0);
    xfp_scale_by_ten(&x, 1057);
    dec_acc a{};
    xfp_to_acc(&x, &a, acc_mode_dec39, 30);
    // The accumulator reads its digits as a fraction, so 7 x 10^1057 is stored as 0.7 x 10^1058.
    EXPECT_EQ(a.exponent, acc_exponent_bias + 1058);
    EXPECT_EQ(get_digits(&a), "7" + std::string(39, '0'));
    xfp_scale_by_ten(&x, -1057);
    // Asking for 30 digits leaves room for the rounding errors of the two scalings.
    EXPECT_EQ(text_of(x, 30), "7");
    // 10^10300 is about 2^34216, more than a 16-bit exponent centred on 0x8000 can express; the
    // negative power falls off the other end.
    EXPECT_EQ(xfp_scale_by_ten(&x, 10300), xfp_overflow);
    x = of(1.0);
    EXPECT_EQ(xfp_scale_by_ten(&x, -10300), xfp_underflow);
}

TEST(ExtendedBinary, AccumulatorConversions)
{
    struct row { const char* value; };
    const row rows[] = {{"1"}, {"-0.5"}, {"123456789012345678901234567890123456789"}, {"0.000000000000000000000000000000000000001"},
                        {"-98765.4321"}, {"0"}};
    for (const row& r : rows) {
        dec_acc a{};
        acc_set_text(&a, r.value);
        xfp_value x;
        xfp_from_acc(&x, &a);
        EXPECT_EQ(text_of(x), r.value) << "39 digits survive 140 bits";
    }
    dec_acc a{};
    acc_set_text(&a, "0.1");
    xfp_value x;
    xfp_from_acc(&x, &a);
    // 0.1 is inexact in 140 bits too, but rounding to a double gives the same nearest value as the
    // literal.
    EXPECT_EQ(back(x), 0.1);
    a.exponent = 42768;
    EXPECT_EQ(xfp_from_acc(&x, &a), xfp_overflow);
    a.exponent = 22766;
    EXPECT_EQ(xfp_from_acc(&x, &a), xfp_underflow);
    // The accumulator can also hold a floating-point form in place of decimal digits, and the same
    // conversion has to accept it.
    float_form_set(&a, -2.5, float_precision_double);
    xfp_from_acc(&x, &a);
    EXPECT_EQ(back(x), -2.5);
    // Rounded half up to the digits asked for; out of the standard range.
    x = of(2.0 / 3.0);
    EXPECT_EQ(text_of(x, 5), "0.66667");
    x = of(1e200);
    dec_acc out{};
    // The standard-range bit is combined with the mode, and 1e200 is too large for it. The
    // overflow shows twice: in the return code and as a special exponent in the accumulator.
    EXPECT_EQ(xfp_to_acc(&x, &out, acc_mode_dec39 | acc_range_standard, 39), xfp_overflow);
    EXPECT_EQ(out.exponent, acc_exponent_overflow);
}

TEST(ExtendedBinary, DecimalExponentEstimate)
{
    struct row { double v; };
    const row rows[] = {{1.0}, {9.99}, {10.0}, {1e100}, {1e-100}, {123456.0}, {1e-300}, {1e300}};
    for (const row& r : rows) {
        const xfp_value x = of(r.v);
        // The estimate sees the binary exponent alone. 9.99 and 10.0 share one, as both lie
        // between 8 and 16, yet their decimal exponents are 0 and 1, so an error of one has to be
        // allowed.
        const int estimate = xfp_decimal_exponent(x.exponent);
        const int exact = int(floor(log10(r.v)));
        EXPECT_LE(abs(estimate - exact), 1) << r.v;
    }
    // 10 x log10(2) is about 3.01. The estimate rounds down, not toward zero, so the positive case
    // gives 3 and the negative one -4.
    EXPECT_EQ(xfp_decimal_exponent(xfp_bias + 10), 3);   // 2^10
    EXPECT_EQ(xfp_decimal_exponent(xfp_bias - 10), -4);  // 2^-10
}
