// MULTIPLY's fast path (tmc_4202) against the general routine it hands
// over to: the same operands in two frames, each multiplied one way, must
// leave byte-identical work areas and return the same answer. The cases
// sweep every pair of digit counts up to 40 (past the 32 the fast path
// takes), digit patterns that carry through every column, both signs and
// the exponent, status, form and nibble cases at which it must hand over.
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>
#include "gencode/decimal_multiply.h"
#include "gencode_routines.h"
#include "tests/gencode/acc_value_support.h"

namespace {

// An accumulator: kind, status, exponent and up to 40 nibbles as hex text
// from digit 1 on, zeros after.
struct acc_value {
    uint8_t kind;
    uint8_t status;
    uint16_t exponent;
    std::string nibbles;
};

void put(dec_acc* a, const acc_value& v)
{
    a->kind = v.kind;
    a->status = v.status;
    a->exponent = v.exponent;
    for (uint32_t& w : a->digits)
        w = 0;
    for (size_t i = 0; i < v.nibbles.size() && i < acc_digit_count_max; ++i) {
        const char c = v.nibbles[i];
        const uint32_t n = static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
        const int bit = 4 * (acc_digit_count_max - 1 - static_cast<int>(i));
        a->digits[bit / 32] |= n << (bit % 32);
    }
}

class MultiplyFastPath : public ::testing::Test {
protected:
    test_gen_frame fast, general;

    // Both frames: the same work area (every byte outside the two
    // accumulators a pattern), then the two routines; the areas and the
    // answers must match.
    void same(const acc_value& one, const acc_value& two)
    {
        for (test_gen_frame* f : {&fast, &general}) {
            arith_work_area* w = work_area_of(f->fp());
            memset(static_cast<void*>(w), 0x5A, sizeof *w);
            put(&w->acc1, one);
            put(&w->acc2, two);
        }
        const uint32_t a = tmc_4202(fast.fp());
        const uint32_t b = tmc_4202_general(general.fp());
        const arith_work_area* x = work_area_of(fast.fp());
        const arith_work_area* y = work_area_of(general.fp());
        const std::string what = one.nibbles + " x " + two.nibbles;
        EXPECT_EQ(a, b) << what;
        EXPECT_EQ(acc_state(&x->acc2), acc_state(&y->acc2)) << what;
        EXPECT_EQ(memcmp(x, y, sizeof *x), 0) << what;
    }
};

// n digits of a pattern, digit 1 and digit n not zero.
std::string nines(int n) { return std::string(static_cast<size_t>(n), '9'); }
std::string ones_at_ends(int n) { return n == 1 ? "1" : "1" + std::string(static_cast<size_t>(n - 2), '0') + "1"; }
std::string random_digits(int n, std::mt19937& g)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += static_cast<char>('0' + g() % 10);
    if (s[0] == '0')
        s[0] = '3';
    if (s.back() == '0')
        s.back() = '7';
    return s;
}

TEST_F(MultiplyFastPath, EveryPairOfDigitCounts)
{
    std::mt19937 g(4202);
    for (int n1 = 1; n1 <= acc_digit_count_max; ++n1) {
        for (int n2 = 1; n2 <= acc_digit_count_max; ++n2) {
            const std::string ones[] = {nines(n1), ones_at_ends(n1), random_digits(n1, g)};
            const std::string twos[] = {nines(n2), ones_at_ends(n2), random_digits(n2, g)};
            for (const std::string& a : ones) {
                for (const std::string& b : twos) {
                    const uint8_t sign1 = (n1 + n2) % 2 != 0 ? 0x40 : 0;
                    const uint8_t sign2 = n2 % 3 == 0 ? 0x40 : 0;
                    same({static_cast<uint8_t>(0x01 | sign1), 0, static_cast<uint16_t>(32767 + n1 % 7), a},
                         {static_cast<uint8_t>(0x01 | sign2), 0, static_cast<uint16_t>(32760 + n2), b});
                }
            }
        }
    }
}

TEST_F(MultiplyFastPath, ShortMultipliersAndTopDigitZero)
{
    // The general routine's own paths for one- and two-digit multipliers
    // (1, 5 and 25 by halving, the others digit by digit) and products
    // below 0.1 that move left one digit.
    const std::string multipliers[] = {"1", "5", "25", "7", "2", "99", "11", "3", "9", "19"};
    const std::string others[] = {"123", "1", "5", "10000001", "99999999", "100000001", "3141592653589793238462643383279",
                                  "12345678901234567890123456789012", "9999999999999999999999999999999",
                                  "1111111111111111111111111111111", "49999999999999999999999999999999"};
    for (const std::string& m : multipliers) {
        for (const std::string& o : others) {
            same({0x01, 0, 32768, m}, {0x41, 0, 32770, o});
            same({0x41, 0, 32770, o}, {0x01, 0, 32768, m});
        }
    }
}

TEST_F(MultiplyFastPath, EveryMixOfZeroWordsInBothOperands)
{
    // Which of words 1-3 hold digits picks the rows formed and the lowest
    // column: every mix of zero and full words in both operands, with
    // digit words that carry through every column and ones that do not.
    const std::string fills[] = {"99999999", "10000001", "73019468"};
    for (int mask1 = 0; mask1 < 8; ++mask1) {
        for (int mask2 = 0; mask2 < 8; ++mask2) {
            for (const std::string& f1 : fills) {
                for (const std::string& f2 : fills) {
                    std::string one = f1, two = f2;   // word 4, then words 3, 2, 1
                    for (int k = 2; k >= 0; --k) {
                        one += (mask1 >> k & 1) != 0 ? f1 : "00000000";
                        two += (mask2 >> k & 1) != 0 ? f2 : "00000000";
                    }
                    same({0x01, 0, 32770, one}, {0x41, 0, 32768, two});
                }
            }
        }
    }
}

TEST_F(MultiplyFastPath, EveryFourDigitGroupBackToDigits)
{
    // x 0.1: the product's digits 4k-3 to 4k (one 16-bit lane of the
    // conversion back) are the multiplicand's 4k-4 to 4k-1, so seven groups
    // a case at digits 4-31 reach every value 0000-9999 in the lanes.
    for (int v = 0; v < 10000; v += 7) {
        std::string two = "386";
        for (int k = 0; k < 7; ++k) {
            const std::string g = std::to_string(10000 + (v + k) % 10000).substr(1);
            two += g;
        }
        two += "5";
        same({0x01, 0, 32767, "1"}, {0x01, 0, 32768, two});
    }
}

TEST_F(MultiplyFastPath, HandsOverOrMatchesAtEveryBoundary)
{
    const std::string d = "12345678901234567890123456789012";
    const acc_value plain{0x01, 0, 32770, "7654321"};
    const acc_value rows[] = {
        // Zero operands and the exponent limits: t = E1 + E2 - 32767 from 3 to 0xFFFE is taken.
        {0x01, 0, 0, ""},
        {0x01, 0, 1, d},
        {0x01, 0, 2, d},
        {0x01, 0, 3, d},
        {0x01, 0, 0xFFFF, d},
        {0x01, 0, 0xFFFE, d},
        {0x01, 0, 32766, d},
        // Statuses: the conversion flags merge, the others stop everything.
        {0x01, 0x01, 32770, d},
        {0x01, 0x02, 32770, d},
        {0x01, 0x04, 32770, d},
        {0x01, 0x08, 32770, d},
        {0x01, 0x20, 32770, d},
        {0x01, 0x40, 32770, d},
        {0x01, 0x80, 32770, d},
        // Forms: fixed, floating, mode 2, the rounding request.
        {0x00, 0, 32770, "00000000000000000012345"},
        {0x28, 0, 32770, "0000000000000000000000003FF8000000000000"},
        {0x02, 0, 32770, d},
        {0x81, 0, 32770, d},
        {0xC1, 0, 32770, d},
        // Digit 1 zero, then digits past 32.
        {0x01, 0, 32770, "0" + d.substr(1)},
        {0x01, 0, 32770, "00012345"},
        {0x01, 0, 32770, "000000001"},
        {0x01, 0, 32770, d + "1"},
        {0x01, 0, 32770, d + "00000001"},
        {0x01, 0, 32770, std::string(39, '0') + "1"},
        // Nibbles above 9 at the first and last digit of every word.
        {0x01, 0, 32770, "A2345678"},
        {0x01, 0, 32770, "1234567F"},
        {0x01, 0, 32770, "12345678B"},
        {0x01, 0, 32770, "123456781234567C"},
        {0x01, 0, 32770, "12345678123456781D"},
        {0x01, 0, 32770, "123456781234567812345678E"},
        {0x01, 0, 32770, "12345678123456781234567812345678F"},
        {0x01, 0, 32770, "1234567812345678123456781234567A"},
    };
    for (const acc_value& r : rows) {
        same(r, plain);
        same(plain, r);
        same(r, r);
    }
    // Exponent sums on both sides of the limits.
    for (uint32_t e1 : {1u, 2u, 3u, 4u, 32766u, 32767u, 32768u, 65533u, 65534u, 65535u}) {
        for (uint32_t e2 : {1u, 2u, 3u, 4u, 32766u, 32767u, 32768u, 65533u, 65534u, 65535u}) {
            same({0x01, 0, static_cast<uint16_t>(e1), "2"}, {0x41, 0, static_cast<uint16_t>(e2), "4"});   // no shift
            same({0x01, 0, static_cast<uint16_t>(e1), "2"}, {0x41, 0, static_cast<uint16_t>(e2), "3"});   // shifted
        }
    }
}

TEST_F(MultiplyFastPath, ProductsTruncatedTo39Digits)
{
    struct row {
        const char *two, *one, *product;
    } rows[] = {
        {"12345678901234567890123456789", "98765432109876", "1219326311370211245953421124594122786140000"},
        {"99999999999999999999999999999999", "99999999999999999999999999999999",
         "9999999999999999999999999999999800000000000000000000000000000000"},
        {"11111111111111111111111111111111", "11111111111111111111111111111111",
         "123456790123456790123456790123454320987000000000000000000000000"},
        {"0.78", "-0.43", "-0.3354"},
        {"-1234567.89", "-98765.43", "121932628520.0427"},
        {"3", "3", "9"},
        {"2", "5", "10"},
    };
    for (const row& r : rows) {
        dec_acc* two = &work_area_of(fast.fp())->acc2;
        acc_set_text(two, r.two);
        acc_set_text(&work_area_of(fast.fp())->acc1, r.one);
        EXPECT_EQ(tmc_4202(fast.fp()), 0u);
        EXPECT_EQ(acc_text(two), r.product) << r.two << " x " << r.one;
    }
}

} // namespace
