// Binary items of any length, big-endian and native: moves, comparisons,
// addition, subtraction and absolute difference through their entries.
#include <gtest/gtest.h>
#include "gencode/direct_oracle.h"
#include "gencode_routines.h"

namespace {

const char* const table = "direct_binary.txt";

std::vector<uint8_t> v(std::initializer_list<uint8_t> b) { return b; }

} // namespace

TEST(BinaryOracle, MovesExtendAndTruncateOnTheHighOrderSide)
{
    run_direct_table(table, {"1001", "1002", "1003", "1602", "1603"});
}

TEST(BinaryOracle, ComparisonsGiveTheSignOfOperandTwoLessOperandOne)
{
    run_direct_table(table, {"1101", "1102", "1201", "1202", "1701", "1702", "1801", "1802"});
}

TEST(BinaryOracle, SumsAndDifferencesWithCarryAndBorrow)
{
    run_direct_table(table, {"1301", "1302", "1303", "1401", "1402", "1403", "1901", "1902", "1903", "2001", "2002",
                             "2003"});
}

TEST(BinaryOracle, AbsoluteDifferenceAndTheLengthSwapEntries)
{
    run_direct_table(table, {"1501", "1502", "1503", "2101", "2102", "2103"});
}

TEST(BinaryItems, MovesOfTheDocumentedExamples)
{
    struct {
        const char* code;
        std::vector<uint8_t> src;
        int d;
        std::vector<uint8_t> want;
    } cases[] = {
        {"1002", v({0x12, 0x34}), 2, v({0x00, 0x00, 0x12, 0x34})},
        {"1002", v({0x12, 0x34}), -1, v({0x34})},
        {"1003", v({0xFF, 0xFE}), 2, v({0xFF, 0xFF, 0xFF, 0xFE})},
        {"1003", v({0x7F, 0xFE}), 2, v({0x00, 0x00, 0x7F, 0xFE})},
        {"1603", v({0xFE, 0xFF}), 2, v({0xFE, 0xFF, 0xFF, 0xFF})},   // native: high-order byte last
        {"1602", v({0x34, 0x12}), -1, v({0x34})},
    };
    for (auto& c : cases) {
        const std::vector<uint8_t> dst(c.want.size(), 0xEE);
        run_entry(c.code, c.code[1] == '6' ? "ee" : "ss", int32_t(c.src.size()), c.d, 0, c.src, dst, c.want);
    }
}

TEST(BinaryItems, ArithmeticOfTheDocumentedExamples)
{
    // 0x01 into 0xFF 0xFF with one extra destination byte: the carry leaves the top.
    uint8_t src[] = {0x01}, dst[] = {0xFF, 0xFF};
    EXPECT_EQ(tmc_1302(src + 1, dst + 2, 1, 1) & 0x100u, 0x100u);
    EXPECT_EQ(dst[0], 0x00);
    EXPECT_EQ(dst[1], 0x00);

    // |3 - 5| = 2, with a negation: EAX 0.
    uint8_t five[] = {5}, three[] = {3};
    EXPECT_EQ(tmc_1502(five + 1, three + 1, 1, 0), 0u);
    EXPECT_EQ(three[0], 2);

    // Signed: operand 1 = -1, operand 2 = 1 gives +1.
    uint8_t minus_one[] = {0xFF}, one[] = {0x01};
    EXPECT_EQ(tmc_1202(minus_one, one, 1, 1), 1u);
    EXPECT_EQ(tmc_1202(one, minus_one, 1, 1), uint32_t(-1));
}

// Adding a negative source to a longer destination borrows through the
// extension: 0x0100 + (-1) is 0x00FF, not 0x01FF.
TEST(BinaryItems, NegativeSourceBorrowsThroughTheExtension)
{
    uint8_t src[] = {0xFF}, dst[] = {0x01, 0x00};
    tmc_1303(src + 1, dst + 2, 1, 1);
    EXPECT_EQ(dst[0], 0x00);
    EXPECT_EQ(dst[1], 0xFF);
    uint8_t ndst[] = {0x00, 0x01};      // native: 0x0100 again
    tmc_1903(src, ndst, 1, 1);
    EXPECT_EQ(ndst[0], 0xFF);
    EXPECT_EQ(ndst[1], 0x00);
}

// Lengths below zero count as zero: nothing outside the items is read or
// written, and an empty operand is the value 0.
TEST(BinaryItems, EmptyAndNegativeLengths)
{
    struct {
        const char* code;
        const char* addr;
        int32_t ecx, ebx;
        std::vector<uint8_t> src, dst, want;
        const char* eax;
    } cases[] = {
        {"1002", "ss", 0, 2, {}, v({0xEE, 0xEE}), v({0x00, 0x00}), "-"},         // nothing moved: zeros
        {"1003", "ss", 2, -5, v({0x80, 0x01}), {}, {}, "d+0"},                  // no destination
        {"1602", "ee", -1, 2, {}, v({0xEE}), v({0x00}), "d-1"},                  // destination of -1 + 2 bytes
        {"1302", "ee", 2, -4, v({0x01, 0x01}), {}, {}, "00000000"},
        {"1402", "ee", 2, -2, v({0x01, 0x01}), {}, {}, "00000100"},
        {"1102", "ss", 0, 1, {}, v({0x00}), v({0x00}), "00000000"},              // 0 against 0
        {"1202", "ss", 1, 0, v({0xFF}), {}, {}, "00000002"},                     // 0 against -1
        {"1802", "ee", 0, 1, {}, v({0x80}), v({0x80}), "FFFFFFFE"},              // -128 against 0
    };
    for (auto& c : cases)
        run_entry(c.code, c.addr, c.ecx, c.ebx, 0, c.src, c.dst, c.want, c.eax);
}
