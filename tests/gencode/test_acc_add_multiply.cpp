// Addition, subtraction, comparison, multiplication and division of the
// decimal accumulators: the edge cases of each path.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "gencode/acc_add_compare.h"
#include "gencode/acc_multiply_divide.h"
#include "gencode/acc_primitives.h"
#include "gencode_routines.h"
#include "tests/gencode/acc_value_support.h"

namespace {

struct AccArith : ::testing::Test {
    test_gen_frame f;
    dec_acc& acc1() { return f.work.acc1; }
    dec_acc& acc2() { return f.work.acc2; }
    void operands(const std::string& two, const std::string& one)
    {
        acc_set_text(&acc2(), two);
        acc_set_text(&acc1(), one);
    }
};

} // namespace

TEST_F(AccArith, AdditionCarriesIntoANewDigit)
{
    operands("0.5", "0.5");
    EXPECT_EQ(tmc_4102(f.fp()), 1u);
    EXPECT_EQ(acc_text(&acc2()), "1");
    EXPECT_EQ(acc2().exponent, 32768u);
    operands("-0.5", "-0.75");
    EXPECT_EQ(tmc_4102(f.fp()), static_cast<uint32_t>(-1));
    EXPECT_EQ(acc_text(&acc2()), "-1.25");
    operands("0", "-3");
    EXPECT_EQ(tmc_4104(f.fp()), 1u);   // 0 - (-3)
    EXPECT_EQ(acc_text(&acc2()), "3");
}

TEST_F(AccArith, EqualValuesSubtractToZeroOfTheMode)
{
    operands("1", "1");
    EXPECT_EQ(tmc_4104(f.fp()), 0u);
    EXPECT_EQ(acc2().exponent, 0u);
    EXPECT_EQ(acc2().kind, 0x01);
    operands("2.5", "-2.5");
    EXPECT_EQ(acc_add(f.fp(), 0x0A), 0);
    EXPECT_EQ(acc2().kind, 0x0A);
    EXPECT_EQ(acc2().exponent, 0u);
}

// The addition passes over words where both operands are zero: a carry or
// borrow coming up through such words, and the words below the operands
// when the smaller one's last digits were pushed out, must still be formed.
TEST_F(AccArith, CarriesAndBorrowsPassThroughZeroWords)
{
    struct row {
        const char *two, *one;
        bool subtract;
        const char* sum;
    };
    const row rows[] = {
        {"0.99999999", "0.00000001", false, "1"},
        {"9999999999999999999999999999999.99999999", "0.00000001", false, "10000000000000000000000000000000"},
        {"99999999999999999999999999999999", "0.00000001", false, "99999999999999999999999999999999"},   // digit 40 cut
        {"1", "0.000000000000000000000000000000000000001", true, "0.999999999999999999999999999999999999999"},
        {"10000000000000000000000000000000", "0.00000001", true, "9999999999999999999999999999999.99999999"},
        {"0.000000000000000000000000000000005", "0.000000000000000000000000000000005", false,
         "0.00000000000000000000000000000001"},
        {"12345678", "-12345677.99999999999999999999999999999999", false, "0.00000000000000000000000000000001"},
        // The last digit of the smaller pushed out: one unit off the fortieth digit, nines below the others.
        {"100000000000000000000000000000000000000", "0.1", true, "99999999999999999999999999999999999999.9"},
        {"1000000000000000000000000000000000000000", "0.1", true, "999999999999999999999999999999999999999"},
    };
    for (const row& r : rows) {
        operands(r.two, r.one);
        (r.subtract ? tmc_4104 : tmc_4102)(f.fp());
        EXPECT_EQ(acc_text(&acc2()), r.sum) << r.two << (r.subtract ? " - " : " + ") << r.one;
    }
}

// The sum or difference of two positive 40-digit fractions, digit by digit:
// exact, cut toward zero at the last digit of the operand with the larger
// exponent, normalized to 40 digits and digit 40 cleared (mode 1).
namespace {

struct aligned_result {
    std::string digits;   // 40, digit 1 first; empty for zero
    int exponent;
};

aligned_result reference_sum(const std::string& d2, int e2, const std::string& d1, int e1, bool subtract)
{
    // Digit i (1-40) of an operand with exponent e has weight e - i.
    const int low = std::min(e1, e2) - acc_digit_count_max, high = std::max(e1, e2);
    std::vector<int> v(static_cast<size_t>(high - low + 2), 0);
    auto put = [&](const std::string& d, int e, int sign) {
        for (int i = 1; i <= acc_digit_count_max; ++i)
            v[static_cast<size_t>(e - i - low)] += sign * (d[static_cast<size_t>(i - 1)] - '0');
    };
    put(d2, e2, 1);
    put(d1, e1, subtract ? -1 : 1);
    for (size_t k = 0; k + 1 < v.size(); ++k) {
        const int carry = v[k] >= 0 ? v[k] / 10 : -((9 - v[k]) / 10);
        v[k] -= carry * 10;
        v[k + 1] += carry;
    }
    const int grid = high - acc_digit_count_max;
    int top = static_cast<int>(v.size()) - 1 + low;
    while (top >= grid && v[static_cast<size_t>(top - low)] == 0)
        --top;
    if (top < grid)
        return {"", 0};
    std::string d(acc_digit_count_max, '0');
    for (int i = 0; i < acc_digit_count_max - 1 && top - i >= grid; ++i)
        d[static_cast<size_t>(i)] = static_cast<char>('0' + v[static_cast<size_t>(top - i - low)]);
    return {d, top + 1};
}

} // namespace

// Every alignment from equal exponents to past the fortieth digit, whole
// words and nibbles, with the smaller's last digits zero or not, the larger
// operand either one, and operands short enough that their low words are
// zero: the moved words and the words an addition skips must give the
// digit-by-digit result.
TEST_F(AccArith, EveryAlignmentAddsAndSubtractsAsDigitByDigit)
{
    const char* patterns[] = {
        "1234567890123456789012345678901234567891",
        "9876543210987654321098765432109876543200",
        "5000000000000000000000000000000000000000",
        "9999999999999999999999999999999999999990",
        "1000000000000000000000000000000000000001",
        "7700000000000000000000000000000000000000",
    };
    const int e_top = 32800;
    for (const char* p2 : patterns) {
        for (const char* p1 : patterns) {
            for (int shift = 0; shift <= 42; ++shift) {
                for (bool acc1_larger : {false, true}) {
                    for (bool subtract : {false, true}) {
                        const int e2 = acc1_larger ? e_top - shift : e_top, e1 = acc1_larger ? e_top : e_top - shift;
                        acc_clear(&acc2(), 0x01);
                        acc_clear(&acc1(), 0x01);
                        put_digits(&acc2(), p2);
                        put_digits(&acc1(), p1);
                        acc2().exponent = static_cast<uint16_t>(e2);
                        acc1().exponent = static_cast<uint16_t>(e1);
                        // acc2 - acc1 with the smaller first makes the result negative.
                        const bool negative = subtract && (e1 > e2 || (e1 == e2 && std::string(p1) > p2));
                        const aligned_result want =
                            negative ? reference_sum(p1, e1, p2, e2, true) : reference_sum(p2, e2, p1, e1, subtract);
                        const uint32_t ret = (subtract ? tmc_4104 : tmc_4102)(f.fp());
                        const std::string where = std::string(p2) + (subtract ? " - " : " + ") + p1 +
                                                  " shift " + std::to_string(shift) +
                                                  (acc1_larger ? " (acc1 larger)" : "");
                        if (want.digits.empty()) {
                            EXPECT_EQ(ret, 0u) << where;
                            EXPECT_EQ(acc2().exponent, 0u) << where;
                            continue;
                        }
                        EXPECT_EQ(get_digits(&acc2()), want.digits) << where;
                        EXPECT_EQ(int{acc2().exponent}, want.exponent) << where;
                        EXPECT_EQ(acc_negative(&acc2()), negative) << where;
                        EXPECT_EQ(ret, negative ? static_cast<uint32_t>(-1) : 1u) << where;
                    }
                }
            }
        }
    }
}

TEST_F(AccArith, DigitsPushedPastTheFortiethBorrow)
{
    operands("1" + std::string(40, '0'), "1");
    EXPECT_EQ(tmc_4104(f.fp()), 1u);
    EXPECT_EQ(acc_text(&acc2()), std::string(39, '9') + "0");   // 10^40 - 10
    operands("-1" + std::string(40, '0'), "-1");
    EXPECT_EQ(tmc_4104(f.fp()), static_cast<uint32_t>(-1));
    EXPECT_EQ(acc_text(&acc2()), "-" + std::string(39, '9') + "0");
    // A difference below one unit of the fortieth digit truncates to zero.
    operands("1" + std::string(39, '0'), "0." + std::string(40, '9'));
    acc1().exponent = static_cast<uint16_t>(acc2().exponent - 1);
    EXPECT_EQ(tmc_4104(f.fp()), 0u);
    EXPECT_EQ(acc2().exponent, 0u);
}

TEST_F(AccArith, ExponentLimitsOfAddition)
{
    operands("9", "9");
    acc2().exponent = acc1().exponent = 32866;   // 0.9 x 10^99 each
    EXPECT_EQ(acc_add(f.fp(), 0x09), 1);
    EXPECT_EQ(acc2().status, acc_status_overflow);
    EXPECT_EQ(acc2().exponent, 0xFFFFu);
    operands("2", "1.9");
    acc2().exponent = 32668;
    acc1().exponent = 32668;
    EXPECT_EQ(acc_add(f.fp(), 0x49), 1);   // 0.01 x 10^-99: an underflow
    EXPECT_EQ(acc2().status, acc_status_underflow);
    EXPECT_EQ(acc2().exponent, 1u);
    operands("2", "1.9");
    acc2().exponent = 32668;
    acc1().exponent = 32668;
    EXPECT_EQ(acc_add(f.fp(), 0x41), 1);   // without the standard range it is in range
    EXPECT_EQ(acc2().status, 0);
    EXPECT_EQ(acc2().exponent, 32667u);
}

TEST_F(AccArith, StickyStatusMakesArithmeticANoOperation)
{
    for (uint8_t status : {0x04, 0x08, 0x20, 0x40, 0x80}) {
        operands("5", "3");
        acc1().status = status;
        const std::string before = acc_state(&acc2());
        EXPECT_EQ(tmc_4102(f.fp()), 0u);
        EXPECT_EQ(acc_compare(f.fp(), 1), 0);
        EXPECT_EQ(tmc_4202(f.fp()), 0u);
        EXPECT_EQ(tmc_4302(f.fp()), 0u);
        EXPECT_EQ(acc_state(&acc2()).substr(6), before.substr(6));
        EXPECT_EQ(acc2().status, status);
    }
    operands("5", "3");
    acc1().status = 0x02;   // a conversion flag only: the addition runs
    EXPECT_EQ(tmc_4102(f.fp()), 1u);
    EXPECT_EQ(acc_text(&acc2()), "8");
}

TEST_F(AccArith, Comparisons)
{
    struct row {
        const char *two, *one;
        int expected;
    } rows[] = {
        {"1", "2", -1}, {"2", "1", 1}, {"-1", "-2", 1}, {"-2", "-1", -1}, {"0", "0", 0},
        {"0", "-1", 1}, {"0", "1", -1}, {"-1", "0", -1}, {"1", "0", 1}, {"-1", "1", -1},
        {"100", "99", 1}, {"-100", "-99", -1}, {"0.05", "0.050", 0}, {"1.5", "1.5", 0},
    };
    for (const row& r : rows) {
        operands(r.two, r.one);
        EXPECT_EQ(acc_compare_default(f.fp()), r.expected) << r.two << " vs " << r.one;
    }
    // Rounded to 38 digits first: equal under 0x20, not without it.
    const std::string a = "1" + std::string(37, '0') + "04", b = "1" + std::string(37, '0') + "01";
    operands(a, b);
    EXPECT_EQ(acc_compare(f.fp(), 1), 1);
    operands(a, b);
    EXPECT_EQ(acc_compare(f.fp(), 0x21), 0);
    EXPECT_EQ(acc_text(&acc2()), "1" + std::string(39, '0'));   // rounded in place
}

TEST_F(AccArith, ShortAndLongProducts)
{
    struct row {
        const char *two, *one, *product;
    } rows[] = {
        {"123", "0.5", "61.5"},
        {"123", "0.25", "30.75"},
        {"123", "1000", "123000"},
        {"123", "7", "861"},
        {"-123", "99", "-12177"},
        {"99", "-123", "-12177"},
        {"12345", "6789", "83810205"},
        {"0.001", "0.002", "0.000002"},
    };
    for (const row& r : rows) {
        operands(r.two, r.one);
        EXPECT_EQ(tmc_4202(f.fp()), 0u);
        EXPECT_EQ(acc_text(&acc2()), r.product) << r.two << " x " << r.one;
    }
    // 39 nines squared: the leading 39 digits of 10^78 - 2 x 10^39 + 1.
    const std::string n39(39, '9');
    operands(n39, n39);
    tmc_4202(f.fp());
    EXPECT_EQ(get_digits(&acc2()), std::string(38, '9') + "80");
    EXPECT_EQ(acc2().exponent, 32767u + 78);
    operands("5", "0");
    acc2().status = 0x01;
    tmc_4202(f.fp());
    EXPECT_EQ(acc2().exponent, 0u);
    EXPECT_EQ(acc2().kind, 0x01);
}

TEST_F(AccArith, ProductExponentLimits)
{
    operands("5", "3");
    acc2().exponent = 32830;
    acc1().exponent = 32830;
    EXPECT_EQ(acc_multiply(f.fp(), 0x09), 0x08u);
    EXPECT_EQ(acc2().status, acc_status_overflow);
    EXPECT_EQ(acc2().exponent, 0xFFFFu);
    operands("5", "3");
    acc2().exponent = 32700;
    acc1().exponent = 32700;
    acc_multiply(f.fp(), 0x09);
    EXPECT_EQ(acc2().status, acc_status_underflow);
    EXPECT_EQ(acc2().exponent, 1u);
}

TEST_F(AccArith, Quotients)
{
    operands("1", "3");
    EXPECT_EQ(tmc_4302(f.fp()), 0u);
    EXPECT_EQ(acc_text(&acc2()), "0." + std::string(39, '3'));
    operands("2", "3");
    tmc_4302(f.fp());
    EXPECT_EQ(acc_text(&acc2()), "0." + std::string(39, '6'));
    operands("1", "8");
    tmc_4302(f.fp());
    EXPECT_EQ(acc_text(&acc2()), "0.125");
    operands("7", "3");
    EXPECT_EQ(tmc_4301(f.fp()), 0u);
    EXPECT_EQ(acc_text(&acc2()), "2");
    operands("7", "3");
    tmc_4302(f.fp());
    EXPECT_EQ(acc_text(&acc2()), "2." + std::string(38, '3'));
    for (auto divide : {tmc_4301, tmc_4302}) {
        operands("7", "2");
        divide(f.fp());
        EXPECT_EQ(acc_text(&acc2()), "3.5");
        operands("-7", "0.5");   // divisor doubled to 1: exact
        divide(f.fp());
        EXPECT_EQ(acc_text(&acc2()), "-14");
        operands("7", "-5");     // divisor exactly 5: exact
        divide(f.fp());
        EXPECT_EQ(acc_text(&acc2()), "-1.4");
        operands("1234", "25");   // doubled to exactly 5: every digit, whatever was asked
        divide(f.fp());
        EXPECT_EQ(acc_text(&acc2()), "49.36");
        operands("9", "64");
        divide(f.fp());
        EXPECT_EQ(acc_text(&acc2()), "0.140625");
    }
    operands("1", "3");   // no digit at the units place: 1 at the quotient's exponent
    tmc_4301(f.fp());
    EXPECT_EQ(acc_text(&acc2()), "0.1");
    operands("1", "25");
    tmc_4301(f.fp());
    EXPECT_EQ(acc_text(&acc2()), "0.01");
    operands("12345678", "1234");
    tmc_4301(f.fp());
    EXPECT_EQ(acc_text(&acc2()), "10004");
    operands("6", "6");
    tmc_4302(f.fp());
    EXPECT_EQ(acc_text(&acc2()), "1");
}

TEST_F(AccArith, QuotientExponentLimits)
{
    operands("5", "3");
    acc2().exponent = 32860;
    acc1().exponent = 32700;
    acc_divide(f.fp(), 0x09, 39, 20);
    EXPECT_EQ(acc2().status, acc_status_overflow);
    EXPECT_EQ(acc2().exponent, 0xFFFFu);
    operands("5", "3");
    acc2().exponent = 32700;
    acc1().exponent = 32860;
    acc_divide(f.fp(), 0x09, 39, 20);
    EXPECT_EQ(acc2().status, acc_status_underflow);
    EXPECT_EQ(acc2().exponent, 1u);
    operands("5", "3");
    acc2().exponent = 32700;
    acc1().exponent = 32860;
    acc_divide(f.fp(), 0x01, 39, 20);   // outside the standard range it still fits
    EXPECT_EQ(acc2().status, 0);
    EXPECT_EQ(acc2().exponent, 32700u - 32860u + 32767u + 1u);
}

TEST_F(AccArith, DivisionByZeroIsStickyAndReported)
{
    for (auto divide : {tmc_4301, tmc_4302}) {
        operands("5", "0");
        EXPECT_EQ(divide(f.fp()), 1u);
        EXPECT_EQ(acc2().status, acc_status_divide_by_zero);
        EXPECT_EQ(acc2().exponent, 0xFFFFu);
        acc_set_text(&acc1(), "1");
        EXPECT_EQ(tmc_4102(f.fp()), 0u);
        EXPECT_EQ(acc2().exponent, 0xFFFFu);
    }
    operands("0", "7");
    EXPECT_EQ(tmc_4302(f.fp()), 0u);
    EXPECT_EQ(acc2().exponent, 0u);
}

// An invalid packed item can leave non-digit nibbles in a divisor; whatever
// quotient comes of it, the division must not trap.
TEST_F(AccArith, ADivisorWithNonDigitNibblesNeverTraps)
{
    for (uint32_t top = 0x10; top <= 0xFF; ++top) {
        for (uint32_t next : {0x00u, 0x09u, 0x9Au, 0xFFu}) {
            for (auto divide : {tmc_4301, tmc_4302}) {
                operands("7", "3");
                acc1().digits[4] = top << 24 | next << 16;
                divide(f.fp());
                EXPECT_EQ(acc2().status & ~acc_status_overflow, 0) << std::hex << top << " " << next;
            }
        }
    }
}
