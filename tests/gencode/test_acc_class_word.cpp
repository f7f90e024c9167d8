// The class word of accumulator values, decimal and floating, and of doubles.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <string>
#include "gencode/acc_class_word.h"
#include "platform/module.h"
#include "tests/gencode/oracle_support.h"

namespace {

// Checks the word that sums up a value's size, sign, parity and status, for decimal accumulators,
// for plain doubles and for doubles stored in an accumulator. Decimal inputs come from decimal(),
// stored doubles from floating(), which takes the sign from signbit so that -0.0 is marked
// negative too. One table of expected words serves a double in both forms, and the last test calls
// the accumulator routine through the loaded library.
dec_acc floating(double v, uint8_t status = 0)
{
    dec_acc a{};
    a.kind = uint8_t(acc_kind_floating | (signbit(v) ? uint32_t(acc_kind_negative) : 0u));
    a.status = status;
    memcpy(reinterpret_cast<uint8_t*>(&a) + acc_float_offset, &v, sizeof v);
    return a;
}

// The result has zeros + 2 digits: 37 gives the 39 digits of 10^38 + 1, and 38 fills all 40
// digits, so the last one tests the lowest nibble.
std::string ones_apart(int zeros) { return "1" + std::string(zeros, '0') + "1"; }

} // namespace

TEST(ClassWord, DecimalValues)
{
    // Expected words are sums: 0x40 negative, 0x80 fraction present, 0x100, 0x200, 0x400 or 0x800
    // for a nonzero integer part below 10^9, 10^18, 10^38 or beyond, 0x10000000 odd, 0x20000000
    // magnitude one, and the status shifted left by 16. So -1 is 0x20000000 + 0x10000000 + 0x100 +
    // 0x40.
    struct row { const char* what; dec_acc acc; uint32_t word; };
    const row rows[] = {
        {"0", decimal("", 0), 0},
        {"0.5", decimal("5", 32767), 0x80},
        {"1", decimal("1", 32768), 0x30000100},
        {"-1", decimal("1", 32768, true), 0x30000140},
        {"2", decimal("2", 32768), 0x100},
        {"3", decimal("3", 32768), 0x10000100},
        {"10", decimal("1", 32769), 0x100},
        {"11", decimal("11", 32769), 0x10000100},
        {"10^9 - 1", decimal("999999999", 32776), 0x10000100},
        {"10^9", decimal("1", 32777), 0x200},
        {"-(10^18 - 1)", decimal(std::string(18, '9'), 32785, true), 0x10000240},
        {"10^18", decimal("1", 32786), 0x400},
        {"10^38", decimal("1", 32806), 0x800},
        {"10^38 + 1", decimal(ones_apart(37), 32806), 0x10000800},
        {"40-digit odd integer", decimal(ones_apart(38), 32807), 0x10000800},
        {"overflowed", decimal("9", 0xFFFF), 0x800},
        {"1.5", decimal("15", 32768), 0x180},
        {"1 + 10^-39", decimal(ones_apart(38), 32768), 0x180},
        {"-0.001", decimal("1", 32765, true), 0xC0},
        {"E = 1", decimal("1", 1), 0x80},
        {"3 after an overflow", decimal("3", 32768, false, 0x80), 0x10800100},
        {"zero with status 0x04", decimal("", 0, false, 0x04), 0x40000},
    };
    // Each row is copied because the table is const and the routine may normalize its accumulator
    // in place.
    for (row r : rows)
        EXPECT_EQ(intrinsic_acc_class(&r.acc), r.word) << r.what;
}

TEST(ClassWord, FixedFormIsNormalizedFirst)
{
    dec_acc a{};   // kind 0: 20 integer and 20 fraction digits; 3.0 is digit 20
    // Digit 20 sits in word 4 - 19 / 8 = 2, shifted by 28 - 4 * (19 % 8) = 16.
    a.digits[2] = 0x00030000;
    a.status = 0x02;
    EXPECT_EQ(intrinsic_acc_class(&a), 0x10020100u);
    EXPECT_EQ(a.kind, acc_mode_dec39);
    EXPECT_EQ(a.exponent, 32768);
    dec_acc zero{};
    EXPECT_EQ(intrinsic_acc_class(&zero), 0u);
    EXPECT_EQ(zero.exponent, 0);
}

TEST(ClassWord, Doubles)
{
    struct row { double v; uint32_t word; };
    const row rows[] = {
        {0.0, 0}, {-0.0, 0},
        {1.0, 0x30000100}, {-1.0, 0x30000140}, {-2.5, 0x1C0}, {3.0, 0x10000100}, {0.5, 0x80},
        {1e10, 0x200}, {NAN, 0x8000}, {-INFINITY, 0x800040}, {INFINITY, 0x800000},
        // The thresholds compare high words only: 10^9 itself stays in the first class.
        {1e9, 0x100}, {1.5e9, 0x200}, {999999999.0, 0x10000100},
        {1e18, 0x200}, {1e19, 0x400}, {1e38, 0x400}, {1e39, 0x800}, {-1e300, 0x840},
        // Odd is reported below 2^52 only.
        {4503599627370495.0, 0x10000200}, {4503599627370497.0, 0x200},
        {ldexp(1.0, -1074), 0x80}, {1.0 + ldexp(1.0, -52), 0x180},
    };
    for (const row& r : rows) {
        EXPECT_EQ(intrinsic_double_class(r.v), r.word) << r.v;
        dec_acc a = floating(r.v);
        EXPECT_EQ(intrinsic_acc_class(&a), r.word) << r.v;
    }
    // Status 0x01 adds 0x10000 to the NaN bit 0x8000.
    dec_acc nan_status = floating(NAN, 0x01);
    EXPECT_EQ(intrinsic_acc_class(&nan_status), 0x18000u);
}

TEST(ClassWord, TheLibraryReachesTheAccumulatorClassByOrdinal)
{
    void* lib = plat_module_open(TARNRUN_LIBRARY);
    ASSERT_NE(lib, nullptr) << plat_module_error();
    auto by_ordinal = reinterpret_cast<uint32_t (*)(dec_acc*)>(
        const_cast<void*>(plat_module_symbol_by_ordinal(lib, 2075)));
    ASSERT_NE(by_ordinal, nullptr);
    dec_acc one = decimal("1", 32768, true, 0x40);
    // Status 0x40 appears as 0x400000 on top of the 0x30000140 of a plain -1.
    EXPECT_EQ(by_ordinal(&one), 0x30400140u);
    dec_acc half = floating(-2.5);
    EXPECT_EQ(by_ordinal(&half), 0x1C0u);
    // Lookup by name must fail: the routine is exported by ordinal alone.
    EXPECT_EQ(plat_module_symbol(lib, "intrinsic_acc_class"), nullptr);
}
