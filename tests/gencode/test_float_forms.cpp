// Accumulators in floating form: the documented cases of the floating
// paths of the stores, rounding, cutting, scaling, size-error test,
// negation, addition, comparison, multiplication and division, and the
// sign of a floating form, which is the double's.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <unistd.h>
#include <random>
#include <string>
#include "float_case_support.h"
#include "gencode/acc_add_compare.h"
#include "gencode/acc_multiply_divide.h"
#include "gencode/float_big_integer.h"
#include "gencode_routines.h"
#include "tests/gencode/acc_value_support.h"

namespace {

// Each TEST_F gets a new fixture, so frame and item start afresh. Inside one test they carry over:
// a status stays in an accumulator until the accumulator is set again.
struct FloatForms : ::testing::Test {
    test_gen_frame f;
    uint8_t item[24];
    void SetUp() override { memset(item, 0xEE, sizeof item); }
    dec_acc& acc1() { return f.work.acc1; }
    dec_acc& acc2() { return f.work.acc2; }
    void put1(double v, uint32_t precision = float_precision_double) { float_form_set(&acc1(), v, precision); }
    void put2(double v, uint32_t precision = float_precision_double) { float_form_set(&acc2(), v, precision); }
    double value2() { return float_form_value(&acc2()); }
};

// Does what put1 and put2 do for tests without the fixture, on a zeroed accumulator of their own,
// and can add the rounding flag.
dec_acc floating(double v, uint32_t precision = float_precision_double, bool round = false)
{
    dec_acc a{};
    float_form_set(&a, v, precision);
    if (round)
        a.kind |= acc_kind_round;
    return a;
}

} // namespace

TEST(FloatToScaledBinary, TruncatesRoundsCutsAndSigns)
{
    // In modes 1 and 0 the result is the value x 10^(20 - alignment), with or without the sign,
    // cut to the lowest max_digits digits. So 123.456 at alignment 18 is 12345.6 and gives 12345,
    // or 12346 when rounded. The answer is 1, or 0 when nothing is left. In mode -1 the result is
    // not scaled to the item: the answer is 32767 plus the power of ten still to be applied.
    // Rounding then adds half a unit of the item's place: 123456 x 10^-1 becomes 123456 + 5 =
    // 123461.
    struct row {
        double v;
        bool round;
        int max_digits, alignment, mode;
        int32_t answer;
        int64_t result;
    } rows[] = {
        {123.456, false, 40, 18, 1, 1, 12345},    // two decimals, truncated
        {123.456, true, 40, 18, 1, 1, 12346},     // rounded half up
        {98765.0, false, 3, 20, 1, 1, 765},       // three digits kept
        {-98765.0, false, 3, 20, 1, 1, -765},     // the sign is the double's
        {-98765.0, false, 3, 20, 0, 1, 765},      // the magnitude
        {-2.5, true, 40, 20, 1, 1, -3},           // halves away from zero
        {0.0, false, 40, 20, 1, 0, 0},            // zero
        {5e-20, false, 40, 20, 1, 0, 0},          // wholly below the item's last place
        {1e6, false, 3, 20, 1, 0, 0},             // wholly above the item's first place
        {5.0, false, 19, 20, 1, 1, 5},            // a limit past 18 digits keeps the value
        {1e20, false, 40, 20, 1, 1, 7766279631452241920},   // the low 64 bits of 10^20
        {0.29, false, 40, 18, 1, 1, 29},          // the double's shortest decimal, 0.29
        {1.005, true, 40, 18, 1, 1, 101},
        {123.456, false, 40, 18, -1, 32767 - 1, 123456},   // only the power of ten: 123456 x 10^-1
        {123.456, true, 40, 18, -1, 32767 - 1, 123461},    // with the half unit added
        {4.5e10, false, 40, 20, -1, 32767 + 9, 45},
    };
    // The rows 0.29 and 1.005 show that the shortest decimal is used, not the exact binary value.
    // Both doubles lie slightly below their decimals, so exact scaling would give 28 and 100
    // instead of 29 and 101.
    for (const row& r : rows) {
        dec_acc a = floating(r.v, float_precision_double, r.round);
        // The start value is none of the expected results, so a row that wants 0 passes only if
        // the 0 was really written.
        uint64_t result = 0xDEAD;
        EXPECT_EQ(float_to_scaled_binary(&a, &result, r.max_digits, r.alignment, r.mode), r.answer) << r.v;
        EXPECT_EQ(int64_t(result), r.result) << r.v;
    }
    // Starting from 1 shows that a NaN writes 0 to the result as well as returning its code.
    uint64_t result = 1;
    dec_acc nan = floating(NAN), inf = floating(-INFINITY);
    EXPECT_EQ(uint32_t(float_to_scaled_binary(&nan, &result, 40, 20, 1)), uint32_t{float_code_nan});
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(uint32_t(float_to_scaled_binary(&inf, &result, 40, 20, 1)), uint32_t{float_code_overflow});
}

TEST(FloatToDecimal, RandomDoublesConvertBackInAtMost17Digits)
{
    std::mt19937_64 random(5160);
    for (int n = 0; n < 3000; ++n) {
        // Random bits cover the whole exponent range, denormals included; infinities, NaNs and
        // zeros are skipped.
        uint64_t bits = random();
        double v;
        memcpy(&v, &bits, sizeof v);
        if (!isfinite(v) || v == 0)
            continue;
        const bool single = n % 3 == 0;
        // A 32-bit integer times 2^-130 to 2^69 stays inside the range of a float, denormals
        // included. It can still be zero when the integer is 0, hence the second check.
        if (single)
            v = double(float(ldexp(double(int32_t(random())), int(random() % 200) - 130)));
        if (v == 0 || !isfinite(v))
            continue;
        float_decimal d;
        ASSERT_EQ(float_to_decimal(v, single ? float_precision_single : float_precision_converted, &d), 0u);
        const std::string digits = std::to_string(d.integer);
        // 9 digits are enough to identify any float and 17 any double, so a longer result would
        // not be the shortest.
        EXPECT_LE(digits.size(), single ? 9u : 17u) << v;
        // Trailing zeros belong in the exponent: 100 must come out as 1 and 2, not as 100 and 0.
        EXPECT_NE(digits.back(), '0') << v;
        // float_decimal holds the magnitude only, so the text is compared with fabs of the double.
        const std::string text = digits + "e" + std::to_string(d.exponent);
        if (single)
            EXPECT_EQ(strtof(text.c_str(), nullptr), float(fabs(v))) << text;
        else
            EXPECT_EQ(strtod(text.c_str(), nullptr), fabs(v)) << text;
    }
}

TEST(FloatToDecimal, NotFiniteDoublesGiveTheirStatus)
{
    dec_acc d;
    dec_acc inf = floating(-INFINITY);
    float_form_to_decimal(&inf, &d);
    // The infinity keeps its sign in the decimal kind, and status and exponent mark the overflow.
    // The NaN below gets its own status and exponent 0.
    EXPECT_EQ(d.kind, 0x41);
    EXPECT_EQ(d.status, acc_status_overflow);
    EXPECT_EQ(d.exponent, 0xFFFF);
    dec_acc nan = floating(NAN);
    float_form_to_decimal(&nan, &d);
    EXPECT_EQ(d.status, acc_status_float_nan);
    EXPECT_EQ(d.exponent, 0);
    dec_acc rounded = floating(-0.5, float_precision_double, true);
    // Source and target are the same accumulator, so the double has to be read before the decimal
    // is written over it. The rounding flag must survive the change of form.
    float_form_to_decimal(&rounded, &rounded);   // in place
    EXPECT_EQ(rounded.kind, 0x41 | acc_kind_round);
    EXPECT_EQ(acc_text(&rounded), "-0.5");
}

TEST_F(FloatForms, ANegativeDoubleLoadedAndStoredIntoABinaryItemStaysNegative)
{
    mainframe_format ieee(false);
    // The first four characters are the entry; a longer name asks for a 12-byte item instead of a
    // 4-byte one.
    for (const char* store : {"3534", "3538", "3634", "3534x12"}) {
        const std::string code(store, 4);
        const uint32_t count = strlen(store) > 4 ? 12 : 4;
        const double minus = -1234.5;
        uint8_t comp2[8];
        memcpy(comp2, &minus, sizeof comp2);
        reg_set load{};
        load.esi = address(comp2);
        call("a402", f, load);
        EXPECT_EQ(acc2().kind, 0x68) << store;
        memset(item, 0xEE, sizeof item);
        reg_set st{};
        // The second digit of the entry tells the byte order: 36xx stores the low byte first and
        // is given the first byte's address, 35xx stores the high byte first and is given the end
        // address.
        const bool native = code[1] == '6';
        st.edi = address(native ? item : item + count);
        st.ecx = count;
        // Nine digits leave the four of 1234 uncut, so the entries with and without a limit must
        // store the same item.
        st.ebx = 9;   // digit limit
        st.edx = 20;
        call(code.c_str(), f, st);
        // -1234 is FFFFFB2E in 32 bits (1234 is 4D2). The 12-byte item repeats the sign through
        // its upper bytes.
        const std::string want = count == 12 ? "FFFFFFFFFFFFFFFFFFFFFB2E" : native ? "2EFBFFFF" : "FFFFFB2E";
        EXPECT_EQ(hex_bytes(item, count), want) << store;   // -1234
        EXPECT_EQ(float_form_value(&acc2()), minus) << store;
    }
    put2(-7.9);
    // At alignment 20 the decimals are truncated towards zero. The first entry returns the signed
    // value and the next one the magnitude.
    EXPECT_EQ(int32_t(tmc_3834(20, f.fp())), -7);
    EXPECT_EQ(tmc_3832(20, f.fp()), 7u);
    EXPECT_EQ(int32_t(tmc_3838(1, 19, f.fp())), -9);   // one digit at one decimal: 7.9 -> 9
    // At two decimals -0.004 has no digits left, so the sign comes from the stored zero and not
    // from the double.
    put2(-0.004);
    EXPECT_EQ(tmc_3336(item + 4, 3, 18, f.fp()), 0u);  // stores as zero: positive
    EXPECT_EQ(std::string(reinterpret_cast<char*>(item), 4), "000+");
}

TEST_F(FloatForms, SumsTakeTheirSignFromTheDouble)
{
    // Accumulator 2 becomes two + one, or two - one when the mode has bit 0x40. The last row, -1.0
    // - (-1.0), gives +0.0, so the kind must lose its sign bit.
    struct row {
        double one, two;   // accumulator 1, accumulator 2
        uint32_t mode;
        double want;
    } rows[] = {
        {3.0, -1.0, 0x00, 2.0},     // -1.0 + 3.0
        {-3.0, 1.0, 0x00, -2.0},
        {3.0, 1.0, 0x40, -2.0},     // 1.0 - 3.0
        {-1.0, -1.0, 0x40, 0.0},
    };
    for (const row& r : rows) {
        put1(r.one);
        put2(r.two);
        acc_add(f.fp(), r.mode);
        EXPECT_EQ(value2(), r.want) << r.two << " " << r.one;
        EXPECT_EQ(acc2().kind, signbit(r.want) ? 0x68 : 0x28) << r.two << " " << r.one;
        EXPECT_EQ(acc2().status, 0);
    }
    // A decimal accumulator 1 is read through a converted copy.
    acc_set_text(&acc1(), "-0.25");
    // The copy shows that the sum reads -0.25 as a double without changing the decimal accumulator
    // itself.
    const dec_acc one = acc1();
    put2(1.0);
    EXPECT_EQ(tmc_4102(f.fp()), 0u);
    EXPECT_EQ(value2(), 0.75);
    EXPECT_EQ(float_form_precision(&acc2()), 0x2Au);   // 2 | 8 | 0x20
    EXPECT_EQ(memcmp(&acc1(), &one, sizeof one), 0);
    // A decimal accumulator 2 is put into floating form in place under mode 0.
    acc_set_text(&acc2(), "1.5");
    acc_set_text(&acc1(), "2");
    acc_add(f.fp(), 0x00);
    EXPECT_EQ(acc2().kind, 0x28);
    EXPECT_EQ(value2(), 3.5);
}

TEST_F(FloatForms, ComparisonToleranceFollowsThePrecisionCodes)
{
    // The answer is 1 when accumulator 2 is larger, -1 when it is smaller and 0 when the
    // difference is within the tolerance. 0.1f and 0.1 differ by about 1.5e-9 and are equal as
    // soon as one side is single (code 1). Two loaded doubles one unit in the last place apart are
    // unequal. Bit 0x20, left by a sum, lets such a difference pass under mode 0x01 but not under
    // 0x28.
    struct row {
        const char* what;
        double one;
        uint32_t p1;
        double two;
        uint32_t p2;
        uint32_t mode;
        int want;
    } rows[] = {
        {"single 0.1 and double 0.1", 0.1, 2, double(0.1f), 1, 0x01, 0},
        {"single 0.1 and double 0.1 as floating forms", 0.1, 2, double(0.1f), 1, 0x28, 0},
        {"two loaded doubles, exact", 0.1, 2, 0.1 * (1 + 1e-16) + 1e-17, 2, 0x01, 1},
        {"a sum and a loaded double 1e-16 apart", 1.0, 2, 1.0 + 2.220446049250313e-16, 0x22, 0x01, 0},
        {"the same under mode 0x68", 1.0, 2, 1.0 + 2.220446049250313e-16, 0x22, 0x28, 1},
        {"a sum well below", 1.0, 2, 0.999, 0x22, 0x01, -1},
        {"single tolerance exceeded", 1.0, 1, 1.0 + 1e-6, 2, 0x01, 1},
    };
    for (const row& r : rows) {
        put1(r.one, r.p1);
        put2(r.two, r.p2);
        const double difference = r.two - r.one;
        EXPECT_EQ(acc_compare(f.fp(), r.mode), r.want) << r.what;
        // The difference replaces accumulator 2 even when the answer is 0, so a caller that needs
        // the operand again must save it.
        EXPECT_EQ(value2(), difference) << r.what;   // accumulator 2 holds the difference
    }
    put1(2.0);
    acc_set_text(&acc2(), "2.5");
    EXPECT_EQ(acc_compare_default(f.fp()), 1);   // a decimal met by a floating form
    put1(2.0);
    put2(2.5);
    acc2().status = acc_status_divide_by_zero;
    // Here 0 does not mean equal: 2.5 and 2.0 differ, but the status ends the comparison before
    // the subtraction and accumulator 2 keeps its value.
    EXPECT_EQ(acc_compare_default(f.fp()), 0);   // the sticky status stops it
    EXPECT_EQ(value2(), 2.5);
}

TEST_F(FloatForms, ProductsAndQuotientsInDoubles)
{
    put1(0.5, float_precision_single);
    put2(-3.0);
    EXPECT_EQ(tmc_4202(f.fp()), 0u);
    EXPECT_EQ(value2(), -1.5);
    EXPECT_EQ(acc2().kind, 0x68);
    // The precision codes of both operands are joined and a product adds 0x40: 1 | 2 | 0x40 =
    // 0x43.
    EXPECT_EQ(float_form_precision(&acc2()), 0x43u);
    EXPECT_EQ(float_form_value(&f.work.scratch), 0.5);   // accumulator 1's double in the scratch

    // Decimal operands under mode 0: both in floating form.
    acc_set_text(&acc1(), "4");
    acc_set_text(&acc2(), "10");
    // Accumulator 2 is the dividend, so this is 10 / 4.
    EXPECT_EQ(acc_divide(f.fp(), 0x00, 0, 20), 0u);
    EXPECT_EQ(value2(), 2.5);
    EXPECT_EQ(acc1().kind, 0x01);   // accumulator 1 itself is left decimal

    // Negative zero counts as a zero divisor. The division answers 1, sets the status and keeps
    // the dividend.
    put1(-0.0);
    put2(7.0);
    EXPECT_EQ(tmc_4302(f.fp()), 1u);   // division by zero
    EXPECT_EQ(acc2().status, acc_status_divide_by_zero);
    EXPECT_EQ(value2(), 7.0);
    put1(1.0);
    // The status left by the division stops this addition, so 7.0 does not become 8.0.
    acc_add(f.fp(), 0x00);   // a later addition does nothing
    EXPECT_EQ(value2(), 7.0);
    EXPECT_EQ(tmc_4301(f.fp()), 0u);
    EXPECT_EQ(value2(), 7.0);
}

TEST_F(FloatForms, RoundingIsLeftToTheStoreAndUndone)
{
    put2(1.005);
    dec_acc scratch = f.work.scratch;
    // Rounding a floating form only sets a flag in the kind; the double stays 1.005 and the store
    // does the rounding. That is why it can be undone by clearing the flag, with no saved copy in
    // the scratch.
    EXPECT_EQ(tmc_3902(18, f.fp()), 0u);
    EXPECT_EQ(acc2().kind, 0x28 | acc_kind_round);
    EXPECT_EQ(memcmp(&f.work.scratch, &scratch, sizeof scratch), 0);   // no copy kept
    // The packed item is addressed by its end. Three bytes hold five digits and the sign, so
    // 00101C is +1.01 at two decimals.
    tmc_3734(item + 3, 3, 18, f.fp());
    EXPECT_EQ(hex_bytes(item, 3), "00101C");   // 1.01
    EXPECT_EQ(tmc_3903(f.fp()), 0x28u);
    EXPECT_EQ(acc2().kind, 0x28);
    tmc_3734(item + 3, 3, 18, f.fp());
    EXPECT_EQ(hex_bytes(item, 3), "00100C");   // 1.00: truncated
    EXPECT_EQ(value2(), 1.005);

    put2(12345.678);
    const dec_acc before = acc2();
    EXPECT_EQ(tmc_3905(19 + 3, 19, f.fp()), 0x28u);   // a floating form is not cut
    EXPECT_EQ(memcmp(&acc2(), &before, sizeof before), 0);
}

TEST_F(FloatForms, SizeErrorOfAFloatingForm)
{
    // c = 15 means 18 - 15 = 3 integer digits, and 18 - 39 gives the 39 digits that 10^38 needs. A
    // flagged value is tested after the half unit is added: 999.95 at one decimal becomes 1000.00
    // and no longer fits, 999.94 becomes 999.99 and does.
    struct row {
        const char* what;
        double v;
        bool round;
        uint8_t status;
        int32_t c;   // 18 - integer digit positions
        uint32_t b;  // alignment
        uint32_t want;
    } rows[] = {
        {"infinity", INFINITY, false, 0, 0, 20, 1},
        {"NaN", NAN, false, 0, 0, 20, 1},
        {"1.001e38", 1.001e38, false, 0, 0, 20, 1},
        {"1e38 with room", 1.0e38, false, 0, 18 - 39, 20, 0},
        {"9.49e-38", 9.49e-38, false, 0, 18, 0, 0},
        {"1000 into 3 digits", 1000.0, false, 0, 15, 20, 1},
        {"999 into 3 digits", 999.0, false, 0, 15, 20, 0},
        {"999.5 into 3 digits", 999.5, false, 0, 15, 20, 0},
        {"999.5 rounded into 3 digits", 999.5, true, 0, 15, 20, 1},
        {"-999.5 rounded into 3 digits", -999.5, true, 0, 15, 20, 1},
        {"999.95 rounded at one decimal", 999.95, true, 0, 15, 19, 1},
        {"999.94 rounded at one decimal", 999.94, true, 0, 15, 19, 0},
        {"10^18 into 18 digits", 1e18, false, 0, 0, 20, 1},
        {"a status bit", 1.0, false, acc_status_float_nan, 15, 20, 1},
    };
    for (const row& r : rows) {
        // Cleared for each row, so that a 1 left by the row before cannot pass for this row's
        // answer.
        f.size_error = 0;
        put2(r.v);
        if (r.round)
            acc2().kind |= acc_kind_round;
        // Set after put2, which clears the status. Any value with a status bit is a size error,
        // even 1.0 in three digits.
        acc2().status = r.status;
        EXPECT_EQ(tmc_4002(uint32_t(r.c), r.b, f.fp()), r.want) << r.what;
        EXPECT_EQ(f.size_error, r.want) << r.what;
    }
}

TEST_F(FloatForms, ScalingBelowAndBeyondTheExactPowers)
{
    put2(1.5);
    // 10^22 is the largest power of ten that a double holds exactly, so this is a single
    // multiplication.
    acc2_scale_up(22, f.fp());
    EXPECT_EQ(value2(), 1.5e22);
    acc2_scale_up(280, f.fp());
    EXPECT_EQ(value2(), 1.5e302);
    EXPECT_EQ(acc2().status, 0);
    // 7 is within the exact powers, so 1.5e309 overflows to infinity in the multiplication and the
    // status stays 0. A caller cannot rely on the status alone to see an overflow.
    acc2_scale_up(7, f.fp());   // one double multiplication: no status
    EXPECT_TRUE(isinf(value2()));
    EXPECT_EQ(acc2().status, 0);
    put2(1.5e302);
    acc2_scale_up(30, f.fp());   // past the exact powers: the overflow is reported
    EXPECT_TRUE(isinf(value2()));
    EXPECT_EQ(acc2().status, acc_status_overflow);
    put2(-1.5);
    acc2_scale_down(330, f.fp());
    EXPECT_EQ(value2(), -0.0);
    // -0.0 == 0.0 is true, so the sign needs a check of its own.
    EXPECT_TRUE(signbit(value2()));
    EXPECT_EQ(acc2().kind, 0x68);
    EXPECT_EQ(acc2().status, acc_status_underflow);
    put2(3.0);
    // Read as a signed number this count would be -294967296 and would scale the other way; it
    // must be taken as unsigned and end in underflow.
    acc2_scale_down(4000000000u, f.fp());
    EXPECT_EQ(acc2().status, acc_status_underflow);
}

TEST_F(FloatForms, NegationAbsoluteValueAndOne)
{
    put2(2.5);
    // Both entries return the new kind, in which the sign bit 0x40 follows the double.
    EXPECT_EQ(tmc_4406(f.fp()), 0x68u);
    EXPECT_EQ(value2(), -2.5);
    EXPECT_EQ(tmc_4406(f.fp()), 0x28u);
    EXPECT_EQ(value2(), 2.5);
    put2(-0.0);
    EXPECT_EQ(tmc_4407(f.fp()), 0x28u);
    // The absolute value must clear the sign bit even of a zero, which a test for v < 0 would not
    // do.
    EXPECT_FALSE(signbit(value2()));
    put2(-3.0);
    tmc_4407(f.fp());
    EXPECT_EQ(value2(), 3.0);
    // The decimal form flips and clears its sign bit.
    acc_set_text(&acc2(), "-4");
    EXPECT_EQ(tmc_4407(f.fp()), 0x01u);
    EXPECT_EQ(tmc_4406(f.fp()), 0x41u);

    // tmc_4003 puts 1 into accumulator 1 when it holds zero, and leaves another value such as 0.25
    // as it is.
    put1(0.0);
    tmc_4003(f.fp());
    EXPECT_EQ(acc_text(&acc1()), "1");
    put1(0.25);
    tmc_4003(f.fp());
    EXPECT_EQ(float_form_value(&acc1()), 0.25);
}

TEST(FloatBigInteger, AResultPastItsSizeRaisesError200)
{
    // In this style the child process runs the test binary again from its start instead of
    // continuing from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    big b;
    big_set(b, 3);
    big_mul_power(b, 10, 500);   // 10^500 fits the 1792 bits
    // 3 x 10^500 has a base-2 logarithm of about 1.58 + 1660.96 = 1662.55, so it takes 1663 bits.
    // With 10^600 it would take 1995, more than the 1792 available.
    EXPECT_EQ(big_bits(b), 1663);
    // The statement runs in a child process because the error ends the program. If the
    // multiplication returned, _exit(0) would give code 0 instead of 32 and the test would fail.
    EXPECT_EXIT(
        {
            big c;
            big_set(c, 3);
            big_mul_power(c, 10, 600);
            _exit(0);
        },
        testing::ExitedWithCode(32), "error code: 200,");
}
