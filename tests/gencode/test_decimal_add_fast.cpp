// ADD and SUBTRACT of the decimal accumulators: the hand-written usual case
// (tmc_4102, tmc_4104) against the full routines (tmc_4102_general,
// tmc_4104_general) on the same operands, the whole work area and the
// return value compared.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <string>
#include "gencode/acc_add_general.h"
#include "gencode/item_layouts.h"
#include "gencode_routines.h"
#include "tests/support/gen_frame.h"

namespace {

// An accumulator from its first-word fields and 40 digit characters (0-9
// and A-F, digit 1 first; missing ones are zero).
dec_acc make_acc(uint8_t kind, uint8_t status, uint16_t exponent, const std::string& digits)
{
    dec_acc a{};
    a.kind = kind;
    a.status = status;
    a.exponent = exponent;
    for (int i = 0; i < acc_digit_count_max && i < static_cast<int>(digits.size()); ++i) {
        const char c = digits[static_cast<size_t>(i)];
        const uint32_t nibble = c <= '9' ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>(c - 'A' + 10);
        const int word = acc_digit_words - 1 - i / 8;
        a.digits[word] |= nibble << (28 - 4 * (i % 8));
    }
    return a;
}

using routine = uint32_t (*)(char*);

struct operation {
    const char* name;
    routine fast, general;
};
const operation operations[] = {
    {"ADD", tmc_4102, tmc_4102_general},
    {"SUBTRACT", tmc_4104, tmc_4104_general},
};

std::string show(const dec_acc& a)
{
    char text[80];
    snprintf(text, sizeof text, "kind %02X status %02X E %u digits %08X %08X %08X %08X %08X", a.kind, a.status,
             a.exponent, a.digits[4], a.digits[3], a.digits[2], a.digits[1], a.digits[0]);
    return text;
}

// Both routines on accumulator 2 = two, accumulator 1 = one; true when the
// work areas and the returns agree.
::testing::AssertionResult same_result(const operation& op, const dec_acc& two, const dec_acc& one)
{
    test_gen_frame fast, general;
    fast.work.acc1 = general.work.acc1 = one;
    fast.work.acc2 = general.work.acc2 = two;
    memset(&fast.work.scratch, 0x5A, sizeof fast.work.scratch);
    memset(&general.work.scratch, 0x5A, sizeof general.work.scratch);
    const uint32_t r_fast = op.fast(fast.fp());
    const uint32_t r_general = op.general(general.fp());
    if (r_fast == r_general && memcmp(&fast.work, &general.work, sizeof fast.work) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << op.name << " of acc2 " << show(two) << " and acc1 " << show(one)
                                         << "\n  by hand:  " << show(fast.work.acc2) << " acc1 " << show(fast.work.acc1)
                                         << " returns " << r_fast << "\n  in full:  " << show(general.work.acc2)
                                         << " acc1 " << show(general.work.acc1) << " returns " << r_general;
}

// Digit strings of n digits (1-40), digit 1 and digit n not zero.
std::string digits_of(int n, int pattern, uint32_t& seed)
{
    std::string d(static_cast<size_t>(n), '0');
    for (int i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int r = static_cast<int>((seed >> 16) % 10);
        switch (pattern) {
        case 0:   // every digit
            d[static_cast<size_t>(i)] = static_cast<char>('0' + r);
            break;
        case 1:   // mostly zeros, so that whole words are zero
            d[static_cast<size_t>(i)] = r == 0 ? static_cast<char>('1' + (seed >> 8) % 9) : '0';
            break;
        default:   // nines, for carries and borrows through every digit
            d[static_cast<size_t>(i)] = '9';
            break;
        }
    }
    if (d[0] == '0')
        d[0] = static_cast<char>('1' + (seed >> 4) % 9);
    if (d[static_cast<size_t>(n - 1)] == '0')
        d[static_cast<size_t>(n - 1)] = static_cast<char>('1' + (seed >> 12) % 9);
    return d;
}

} // namespace

extern "C" uint32_t _tMc4102(char* ebp);
extern "C" uint32_t _tMc4104(char* ebp);

// Every digit count of each operand, exponent differences around every word
// and nibble boundary of the alignment (past 40 too), both signs of each.
TEST(DecimalAddByHand, AgreesOverSizesAlignmentsAndSigns)
{
    const int differences[] = {-45, -41, -40, -39, -33, -32, -31, -25, -24, -23, -17, -16, -15, -9, -8, -7,
                               -2,  -1,  0,   1,   2,   7,   8,   9,   15,  16,  17,  23,  24,  25, 31, 32,
                               33,  39,  40,  41,  45};
    uint32_t seed = 1;
    for (int n2 = 1; n2 <= acc_digit_count_max; ++n2)
        for (int n1 = 1; n1 <= acc_digit_count_max; ++n1)
            for (int d : differences) {
                const std::string two = digits_of(n2, (n1 + 2 * n2 + d + 60) % 3, seed);
                const std::string one = digits_of(n1, (2 * n1 + n2 + d + 60) % 3, seed);
                for (int signs = 0; signs < 4; ++signs) {
                    const dec_acc a2 = make_acc(signs & 1 ? 0x41 : 0x01, 0, static_cast<uint16_t>(32768), two);
                    const dec_acc a1 = make_acc(signs & 2 ? 0x41 : 0x01, 0, static_cast<uint16_t>(32768 + d), one);
                    for (const operation& op : operations)
                        ASSERT_TRUE(same_result(op, a2, a1));
                }
            }
}

// Values whose sum or difference lands on an edge: a carry into a new digit
// 1, borrows through zero words, digits pushed past digit 40, equal
// magnitudes, a difference of zero after a borrow, digit 40 cut, and
// digits holding nibbles A-F.
TEST(DecimalAddByHand, AgreesOnCarriesBorrowsAndOddNibbles)
{
    struct row {
        const char *two, *one;
        int e2, e1;
        bool negative2, negative1;
    };
    const std::string nines(40, '9');
    const std::string one_then_zeros = "1" + std::string(39, '0');
    const row rows[] = {
        {"5", "5", 32768, 32768, false, false},
        {"99999999", "1", 32768, 32760, false, false},
        {nines.c_str(), "1", 32768, 32768, false, false},
        {nines.c_str(), "1", 32768, 32729, false, false},
        {nines.c_str(), nines.c_str(), 32768, 32768, false, false},
        {nines.c_str(), nines.c_str(), 32768, 32767, true, true},
        {one_then_zeros.c_str(), "1", 32768, 32729, false, true},
        {one_then_zeros.c_str(), "1", 32768, 32730, false, true},
        {one_then_zeros.c_str(), "1", 32768, 32760, false, true},
        {"1", nines.c_str(), 32768, 32767, false, true},   // the difference is zero after the borrow
        {"1", "9", 32768, 32767, false, true},
        {"1", "99", 32768, 32767, true, false},
        {"12345678", "12345678", 32768, 32768, false, true},
        {"12345678", "12345678", 32768, 32768, true, true},
        {"123456789012345678901234567890123456789", "123456789012345678901234567890123456788", 32768, 32768,
         false, true},
        {"123456789012345678901234567890123456788", "123456789012345678901234567890123456789", 32768, 32768,
         false, true},
        {"1000000000000000000000000000000000000001", "1", 32768, 32768, false, true},
        {"1", "1000000000000000000000000000000000000001", 32768, 32768, false, true},
        {"2", "1", 32768, 32729, false, false},
        {"2", "1", 32768, 32728, false, true},
        {"1", "2", 32729, 32768, true, false},
        {"ABCDEF", "123456", 32768, 32768, false, false},
        {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "1", 32768, 32768, false, false},
        {"9A9A9A9A9A9A9A9A", "F0F0F0F0F0F0F", 32768, 32765, false, true},
        {"1F", "EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE", 32768, 32760, true, false},
        {"D", "C", 32768, 32768, false, true},
        // The larger's words above the smaller's top word: nibbles A-F there,
        // a carry or a borrow running through them, both signs.
        {"1A3B5C7D9E0F1234000000000000000012", "9", 32768, 32736, false, true},
        {"1A3B5C7D9E0F1234000000000000000012", "9", 32768, 32736, false, false},
        {"FA3B5C7D00000000000000000000000012", "99", 32768, 32735, true, false},
        {"9999999999999999999999999999999", "1", 32768, 32738, false, false},
        {"9999999999999999999999999999999", "12", 32768, 32739, true, true},
        {"10000000000000000000000000000000", "1", 32768, 32737, false, true},
        {"10000000000000000000000000000001", "2", 32768, 32737, true, false},
        {"100000000000000000000000001", "5", 32768, 32743, false, true},
        {"1234567890123456789012345678901234567890", "9876543210987654321098765432109876543210", 32768, 32768,
         false, false},
    };
    for (const row& r : rows)
        for (int swap = 0; swap < 2; ++swap) {
            const dec_acc a2 = make_acc(r.negative2 ? 0x41 : 0x01, 0, static_cast<uint16_t>(r.e2), r.two);
            const dec_acc a1 = make_acc(r.negative1 ? 0x41 : 0x01, 0, static_cast<uint16_t>(r.e1), r.one);
            for (const operation& op : operations)
                EXPECT_TRUE(swap ? same_result(op, a1, a2) : same_result(op, a2, a1));
        }
}

// The larger's words above the smaller's top one, each of them in every
// shape a borrow or a carry meets there: zero (the borrow goes on), every
// count of trailing zeros (a borrow turns them to nines), nines, nibbles
// A-F low, high and alone, and a top word that a borrow leaves with a
// zero digit 1. Below them zeros (a borrow out of the smaller's words),
// fives (none) or nines; the smaller's digits start on a word boundary or
// inside a word.
TEST(DecimalAddByHand, AgreesOnEveryShapeOfTheWordsAboveTheSmaller)
{
    const char* const shapes[] = {
        "00000000", "99999999", "12345678", "12345670", "12345600", "12345000", "12340000", "12300000",
        "12000000", "10000000", "00000001", "00000010", "00010000", "01000000", "A0000000", "0000000A",
        "000F0000", "1234567B", "F9999999", "9999999A", "C0C0C0C0", "FFFFFFFF", "90000000", "00000900",
    };
    const int count = static_cast<int>(sizeof shapes / sizeof shapes[0]);
    const char* const lowers[] = {"0", "5", "9"};
    const char* const smallers[] = {"7", "987654321", "1"};
    for (int whole = 1; whole <= 4; ++whole)
        for (int s0 = 0; s0 < count; ++s0)
            for (int s1 = 0; s1 < count; ++s1) {
                if (whole == 1 && s1 > 0)
                    break;
                // Upper words from the top: the rotation, then s1, then s0 lowest.
                std::string upper;
                for (int w = whole - 1; w >= 0; --w)
                    upper += shapes[w == 0 ? s0 : w == 1 ? s1 : (s0 + s1 + w) % count];
                if (upper[0] == '0')
                    upper[0] = '1';
                for (const char* lower : lowers)
                    for (const char* smaller : smallers)
                        for (int inside : {0, 5}) {
                            const std::string two = upper + std::string(static_cast<size_t>(40 - 8 * whole), lower[0]);
                            const int d = 8 * whole + inside;
                            if (d > 39)
                                continue;
                            for (int signs = 0; signs < 2; ++signs) {
                                const dec_acc a2 = make_acc(signs ? 0x41 : 0x01, 0, 32768, two);
                                const dec_acc a1 = make_acc(signs ? 0x01 : 0x41, 0, static_cast<uint16_t>(32768 - d),
                                                            smaller);
                                for (const operation& op : operations)
                                    ASSERT_TRUE(same_result(op, a2, a1));
                            }
                        }
            }
}

// The first words the usual case does not take: other kinds, a rounding
// request, every status bit, zero, an unnormalized digit 1, and exponents
// where a result could leave the range.
TEST(DecimalAddByHand, AgreesWhereTheUsualCaseHandsOver)
{
    struct row {
        uint8_t kind2, status2;
        uint16_t e2;
        uint8_t kind1, status1;
        uint16_t e1;
        const char *two, *one;
    };
    const row rows[] = {
        {0x02, 0, 32768, 0x02, 0, 32768, "12", "34"},
        {0x01, 0, 32768, 0x02, 0, 32768, "12", "34"},
        {0x42, 0, 32768, 0x01, 0, 32767, "12", "34"},
        {0x81, 0, 32768, 0x01, 0, 32768, "12", "34"},
        {0x01, 0, 32768, 0xC1, 0, 32768, "12", "34"},
        {0x21, 0, 32768, 0x01, 0, 32768, "12", "34"},
        {0x09, 0, 32768, 0x01, 0, 32768, "12", "34"},
        {0x01, 0x01, 32768, 0x01, 0, 32768, "12", "34"},
        {0x01, 0, 32768, 0x01, 0x02, 32768, "12", "34"},
        {0x01, 0x04, 32768, 0x01, 0, 32768, "12", "34"},
        {0x01, 0, 32768, 0x01, 0x08, 32768, "12", "34"},
        {0x01, 0x20, 32768, 0x01, 0, 32768, "12", "34"},
        {0x01, 0, 32768, 0x01, 0x40, 32768, "12", "34"},
        {0x01, 0x80, 32768, 0x01, 0, 32768, "12", "34"},
        {0x01, 0, 0, 0x01, 0, 32768, "", "34"},
        {0x41, 0, 32768, 0x01, 0, 0, "12", ""},
        {0x01, 0, 32768, 0x01, 0, 32768, "012", "34"},
        {0x01, 0, 32768, 0x01, 0, 32768, "12", "0034"},
        {0x01, 0, 32768, 0x01, 0, 32768, "", "34"},
        {0x01, 0, 40, 0x01, 0, 40, "15", "91"},
        {0x01, 0, 41, 0x41, 0, 41, "15", "91"},
        {0x01, 0, 41, 0x41, 0, 2, "1", "9"},
        {0x01, 0, 40, 0x41, 0, 1, "1", "9"},
        {0x01, 0, 42, 0x41, 0, 41, "1", "99"},
        {0x01, 0, 0xFFFD, 0x01, 0, 0xFFFD, "9", "9"},
        {0x01, 0, 0xFFFE, 0x01, 0, 0xFFFE, "9", "9"},
        {0x01, 0, 0xFFFE, 0x41, 0, 0xFFFE, "9", "1"},
        {0x01, 0, 0xFFFF, 0x01, 0, 0xFFF0, "9", "9"},
        {0x01, 0, 0xFFFD, 0x01, 0, 0xFFD6, "9", "9"},
        {0x01, 0, 32768, 0x41, 0, 32768, "12", "12"},
    };
    for (const row& r : rows)
        for (int swap = 0; swap < 2; ++swap) {
            const dec_acc a2 = make_acc(r.kind2, r.status2, r.e2, r.two);
            const dec_acc a1 = make_acc(r.kind1, r.status1, r.e1, r.one);
            for (const operation& op : operations)
                EXPECT_TRUE(swap ? same_result(op, a1, a2) : same_result(op, a2, a1));
        }
}

// The exported names are the hand-written routines.
TEST(DecimalAddByHand, ExportedNamesAddAndSubtract)
{
    test_gen_frame f;
    f.work.acc2 = make_acc(0x01, 0, 32768, "15");
    f.work.acc1 = make_acc(0x41, 0, 32768, "25");
    EXPECT_EQ(_tMc4102(f.fp()), static_cast<uint32_t>(-1));   // 1.5 + -2.5
    EXPECT_EQ(f.work.acc2.kind, 0x41);
    EXPECT_EQ(f.work.acc2.exponent, 32768);
    EXPECT_EQ(f.work.acc2.digits[4], 0x10000000u);
    EXPECT_EQ(_tMc4104(f.fp()), 1u);   // -1 - -2.5
    EXPECT_EQ(f.work.acc2.kind, 0x01);
    EXPECT_EQ(f.work.acc2.exponent, 32768);
    EXPECT_EQ(f.work.acc2.digits[4], 0x15000000u);
}
