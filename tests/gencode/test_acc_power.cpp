// Powers and square roots of the accumulators: the exact paths, the
// special cases and invalid operations, the general path's precision, the
// floating mode, and the entries.
#include <gtest/gtest.h>
#include <math.h>
#include "gencode/acc_power.h"
#include "gencode/float_form.h"
#include "tests/gencode/acc_value_support.h"
#include "tests/gencode/float_case_support.h"

namespace {

// Computes powers and roots on one test frame: accumulator 2 holds the base and receives the
// result, accumulator 1 holds the exponent. The helpers set the operands from text, run the
// operation and return accumulator 2 as text, while status, kind and exponent stay in the frame
// for the test to inspect. Each test gets a new fixture, but the calls within a test share the
// frame, so operands have to be set again before each operation.
struct Power : ::testing::Test {
    test_gen_frame f;
    // acc2 := x ** y in the mode; returns acc2 as text.
    std::string power(const char* x, const char* y, uint32_t mode = acc_mode_dec39)
    {
        acc_set_text(&f.work.acc2, x);
        acc_set_text(&f.work.acc1, y);
        acc_power(f.fp(), mode);
        return acc_text(&f.work.acc2);
    }
    std::string root(const char* x, uint32_t mode = acc_mode_dec39)
    {
        acc_set_text(&f.work.acc2, x);
        acc_square_root(f.fp(), mode);
        return acc_text(&f.work.acc2);
    }
};

} // namespace

TEST_F(Power, ExactAndSpecialCases)
{
    struct row { const char* x; const char* y; const char* result; };
    // Fractional exponents with exact results are included: 81 ** 0.25 is the root of 9, or 3, and
    // 4 ** 2.5 is 2 ** 5, or 32. 3 ** -2 is 1/9, which does not end, and shows the 39 digits of
    // the mode.
    const row rows[] = {
        {"2", "10", "1024"}, {"2", "-1", "0.5"}, {"16", "0.5", "4"},
        {"-2", "3", "-8"}, {"-2", "2", "4"}, {"0", "2", "0"}, {"5", "0", "1"},
        {"1", "100000000000000000000", "1"}, {"-1", "3", "-1"}, {"-1", "4", "1"},
        {"7", "1", "7"}, {"-7", "1", "-7"}, {"3", "-2", "0.111111111111111111111111111111111111111"},
        {"10", "-3", "0.001"}, {"81", "0.25", "3"}, {"4", "1.5", "8"}, {"4", "2.5", "32"},
        {"1.5", "2", "2.25"}, {"2", "64", "18446744073709551616"},
        {"0.1", "5", "0.00001"}, {"-0.5", "3", "-0.125"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(power(r.x, r.y), r.result) << r.x << " ** " << r.y;
        EXPECT_EQ(f.work.acc2.status, 0) << r.x << " ** " << r.y;
        // The low bits of kind must name the mode that was asked for, also where a special case
        // gives the answer.
        EXPECT_EQ(f.work.acc2.kind & acc_kind_code_mask, acc_mode_dec39) << r.x << " ** " << r.y;
    }
}

TEST_F(Power, InvalidOperationsSetStatus04)
{
    struct row { const char* x; const char* y; };
    // Zero to the power zero or to a negative power, and a negative base with a fractional
    // exponent, have no result here.
    const row rows[] = {{"0", "0"}, {"0", "-1"}, {"-8", "0.5"}, {"-8", "1.1"}, {"0", "-0.5"}};
    for (const row& r : rows) {
        acc_set_text(&f.work.acc2, r.x);
        acc_set_text(&f.work.acc1, r.y);
        // The copy shows that a refused operation changes the status but leaves the digits of the
        // base.
        const dec_acc before = f.work.acc2;
        EXPECT_EQ(acc_power(f.fp(), acc_mode_dec39), acc_status_invalid) << r.x << " ** " << r.y;
        EXPECT_EQ(f.work.acc2.status, acc_status_invalid) << r.x << " ** " << r.y;
        EXPECT_EQ(get_digits(&f.work.acc2), get_digits(&before)) << "nothing computed";
    }
}

TEST_F(Power, StickyStatusMakesItANoOperation)
{
    acc_set_text(&f.work.acc2, "2");
    acc_set_text(&f.work.acc1, "10");
    // The error sits on the exponent alone, yet it has to reach accumulator 2, whose value stays 2
    // and does not become 1024.
    f.work.acc1.status = acc_status_overflow;
    acc_power(f.fp(), acc_mode_dec39);
    EXPECT_EQ(acc_text(&f.work.acc2), "2");
    EXPECT_EQ(f.work.acc2.status, acc_status_overflow);
}

TEST_F(Power, OverflowAndUnderflowOfTheStandardRange)
{
    struct row { const char* x; const char* y; uint32_t mode; uint8_t status; uint16_t e; };
    // The value is 0.d1d2... times 10 ** (e - 32767). So 10 ** -100, which is 0.1 times 10 ** -99,
    // has e = 32668, the lowest of the standard range, and 10 ** 98 has 32866, the highest.
    // Overflow leaves 0xFFFF and underflow leaves 1. Without acc_range_standard the limits are
    // those of the 16-bit exponent, which 10 ** 99999.3 still passes.
    const row rows[] = {
        {"10", "100", acc_mode_dec39 | acc_range_standard, acc_status_overflow, 0xFFFF},
        // The reciprocal of a power past the range may lie inside it.
        {"10", "-100", acc_mode_dec39 | acc_range_standard, 0, 32668},
        {"10", "-99", acc_mode_dec39 | acc_range_standard, 0, 32669},
        {"2", "-330", acc_mode_dec39 | acc_range_standard, 0, 32668},
        {"10", "-101", acc_mode_dec39 | acc_range_standard, acc_status_underflow, 1},
        {"0.1", "-99", acc_mode_dec39 | acc_range_standard, acc_status_overflow, 0xFFFF},
        {"0.1", "-98", acc_mode_dec39 | acc_range_standard, 0, 32866},
        {"10", "150.5", acc_mode_dec39 | acc_range_standard, acc_status_overflow, 0xFFFF},
        {"10", "-150.3", acc_mode_dec39 | acc_range_standard, acc_status_underflow, 1},
        {"10", "99999.3", acc_mode_dec39, acc_status_overflow, 0xFFFF},
        {"10", "-99999.3", acc_mode_dec39, acc_status_underflow, 1},
    };
    for (const row& r : rows) {
        power(r.x, r.y, r.mode);
        EXPECT_EQ(f.work.acc2.status, r.status) << r.x << " ** " << r.y;
        EXPECT_EQ(f.work.acc2.exponent, r.e) << r.x << " ** " << r.y;
    }
}

TEST_F(Power, SquareRootsAreTruncatedExactRoots)
{
    struct row { const char* x; uint32_t mode; const char* root; };
    // The root of 2 goes on with a 9 after the digits shown in both modes, so rounding would
    // change the last digit. 0.16 and 1.6 have the same digits but differ by one power of ten: the
    // exponent is even for 0.16 and odd for 1.6, and an odd one cannot simply be halved.
    const row rows[] = {
        {"2", acc_mode_dec39, "1.41421356237309504880168872420969807856"},
        {"2", acc_mode_dec32, "1.4142135623730950488016887242096"},
        {"16", acc_mode_dec39, "4"}, {"0.16", acc_mode_dec39, "0.4"}, {"1.6", acc_mode_dec39, "1.26491106406735173279955741777308741348"},
        {"0.0001", acc_mode_dec39, "0.01"}, {"0", acc_mode_dec39, "0"},
        {"99980001", acc_mode_dec39, "9999"},
        {"1000000000000000000000000000000000000000", acc_mode_dec39, "31622776601683793319.9889354443271853371"},
    };
    for (const row& r : rows)
        EXPECT_EQ(root(r.x, r.mode), r.root) << r.x;
    acc_set_text(&f.work.acc2, "-4");
    EXPECT_EQ(acc_square_root(f.fp(), acc_mode_dec39), acc_status_invalid);
}

TEST_F(Power, GeneralPathRoundsToTheReportedDigits)
{
    struct row { const char* x; const char* y; const char* result; };
    // Unlike the square roots, these are rounded: 2 ** 0.1 continues ...2290638, so its last
    // digits become 2291.
    const row rows[] = {
        {"2", "0.1", "1.07177346253629316421300632502334202291"},
        {"10", "0.3", "1.99526231496887960135245539673953555799"},
        // x close to 1 with a large exponent keeps its digits.
        {"1.0000001", "1000000000.5", "26881038356701055136223322520735843418300000"},
    };
    for (const row& r : rows)
        EXPECT_EQ(power(r.x, r.y), r.result) << r.x << " ** " << r.y;
}

TEST_F(Power, FloatingModeTakesTheDoublePower)
{
    struct row { double x; double y; double result; };
    // These results are exact in binary, so they can be compared for equality.
    const row rows[] = {{2.0, 10.0, 1024.0}, {4.0, 0.5, 2.0}};
    for (const row& r : rows) {
        float_form_set(&f.work.acc2, r.x, float_precision_double);
        float_form_set(&f.work.acc1, r.y, float_precision_double);
        call("4505", f, reg_set{});
        EXPECT_EQ(float_form_value(&f.work.acc2), r.result);
        EXPECT_TRUE(acc_is_floating(&f.work.acc2));
    }
    // A decimal operand is converted; the special cases give the floating one.
    acc_set_text(&f.work.acc2, "-3");
    // Anything to the power zero is 1, here with the decimal -3 as base, and the result is read in
    // floating form.
    float_form_set(&f.work.acc1, 0.0, float_precision_double);
    acc_power(f.fp(), acc_kind_floating);
    EXPECT_EQ(float_form_value(&f.work.acc2), 1.0);
    float_form_set(&f.work.acc2, -2.0, float_precision_double);
    float_form_set(&f.work.acc1, 0.5, float_precision_double);
    acc_power(f.fp(), acc_kind_floating);
    EXPECT_EQ(f.work.acc2.status, acc_status_invalid);
    // A NaN operand has its own status, distinct from the invalid operation above. The status is
    // tested because a NaN never compares equal.
    float_form_set(&f.work.acc2, NAN, float_precision_double);
    float_form_set(&f.work.acc1, 2.0, float_precision_double);
    acc_power(f.fp(), acc_kind_floating);
    EXPECT_EQ(f.work.acc2.status, acc_status_float_nan);
}

TEST_F(Power, FloatingSquareRoot)
{
    float_form_set(&f.work.acc2, 6.25, float_precision_double);
    call("4506", f, reg_set{});
    EXPECT_EQ(float_form_value(&f.work.acc2), 2.5);
    acc_set_text(&f.work.acc2, "2.25");   // converted first
    call("4506", f, reg_set{});
    EXPECT_EQ(float_form_value(&f.work.acc2), 1.5);
    float_form_set(&f.work.acc2, -1.0, float_precision_double);
    call("4506", f, reg_set{});
    EXPECT_EQ(f.work.acc2.status, acc_status_invalid);
    // The refused root leaves the operand in place, with its sign both in the double and in the
    // kind flag.
    EXPECT_EQ(float_form_value(&f.work.acc2), -1.0);
    EXPECT_EQ(f.work.acc2.kind & acc_kind_negative, acc_kind_negative);
}

TEST_F(Power, DecimalEntry)
{
    // 3 ** 4 is 81 and 4 ** 3 is 64, so swapped operands would be noticed.
    acc_set_text(&f.work.acc2, "3");
    acc_set_text(&f.work.acc1, "4");
    call("4501", f, reg_set{});
    EXPECT_EQ(acc_text(&f.work.acc2), "81");
}

TEST_F(Power, DecimalModeTakesAFloatingBaseAsItsDecimal)
{
    struct row { double x; const char* y; const char* result; };
    // These doubles have short exact decimals, so the conversion adds no error: -2.5 ** 3 is
    // exactly -15.625.
    const row rows[] = {{-2.5, "3", "-15.625"}, {0.5, "-2", "4"}, {6.25, "0.5", "2.5"}};
    for (const row& r : rows) {
        float_form_set(&f.work.acc2, r.x, float_precision_double);
        acc_set_text(&f.work.acc1, r.y);
        acc_power(f.fp(), acc_mode_dec39);
        EXPECT_EQ(acc_text(&f.work.acc2), r.result) << r.x << " ** " << r.y;
        EXPECT_FALSE(acc_is_floating(&f.work.acc2));
        EXPECT_EQ(f.work.acc2.status, 0);
    }
}
