// Powers, square roots and the extended format's double conversions
// against the oracle tables of tools/gen_power_oracles.py, on every digit,
// exponent, sign and status bit.
#include <gtest/gtest.h>
#include <string.h>
#include "gencode/acc_power.h"
#include "gencode/extended_binary.h"
#include "tests/gencode/acc_value_support.h"

namespace {

// Replays oracle rows on one frame: the operands are put into the accumulators as state strings,
// the mode comes from the row, and the state afterwards is compared as a whole. The ExtendedOracle
// tests work on plain values and need no frame; xfp_of and hex_of translate between their text and
// the six words of an xfp_value.
struct PowerOracle : ::testing::Test {
    test_gen_frame f;
};

xfp_value xfp_of(const std::string& s)
{
    uint32_t w[6];
    for (int i = 0; i < 6; ++i)
        w[i] = hex_u32(s.substr(9 * size_t(i), 8));
    xfp_value x;
    // This copy and the one in hex_of together need xfp_value to be exactly 24 bytes, the size of
    // the six words.
    memcpy(&x, w, sizeof x);
    return x;
}

std::string hex_of(const xfp_value& x)
{
    uint32_t w[6];
    memcpy(w, &x, sizeof w);
    // 48 digits, five colons and the terminating zero fill the 54 bytes exactly.
    char out[6 * 9];
    snprintf(out, sizeof out, "%08X:%08X:%08X:%08X:%08X:%08X", w[0], w[1], w[2], w[3], w[4], w[5]);
    return out;
}

} // namespace

TEST_F(PowerOracle, ExactPaths)
{
    for (const oracle_fields& r : oracle_rows("power_decimal.txt", "exact")) {
        acc_put_state(&f.work.acc2, r[1]);
        acc_put_state(&f.work.acc1, r[2]);
        acc_power(f.fp(), hex_u32(r[0]));
        EXPECT_EQ(acc_state(&f.work.acc2), r[3]) << r[1] << " ** " << r[2];
    }
}

TEST_F(PowerOracle, SquareRoots)
{
    for (const oracle_fields& r : oracle_rows("power_decimal.txt", "root")) {
        acc_put_state(&f.work.acc2, r[1]);
        acc_square_root(f.fp(), hex_u32(r[0]));
        EXPECT_EQ(acc_state(&f.work.acc2), r[2]) << r[1];
    }
}

TEST_F(PowerOracle, GeneralPath)
{
    for (const oracle_fields& r : oracle_rows("power_decimal.txt", "general")) {
        acc_put_state(&f.work.acc2, r[1]);
        acc_put_state(&f.work.acc1, r[2]);
        acc_power(f.fp(), hex_u32(r[0]));
        EXPECT_EQ(acc_state(&f.work.acc2), r[3]) << r[1] << " ** " << r[2];
        EXPECT_EQ(acc_state(&f.work.acc1), r[2]) << "the exponent stays in accumulator 1";
    }
}

TEST(ExtendedOracle, DoublesAndBack)
{
    for (const oracle_fields& r : oracle_rows("power_extended.txt", "d2x")) {
        const double d = double_of(r[0]);
        xfp_value x;
        EXPECT_FALSE(xfp_failed(xfp_from_double(&x, d))) << r[0];
        EXPECT_EQ(hex_of(x), r[1]) << r[0];
        double back = 0;
        EXPECT_FALSE(xfp_failed(xfp_to_double(&x, &back))) << r[0];
        // Comparing bits instead of values also tells -0 from 0.
        EXPECT_EQ(bits_of(back), bits_of(d)) << r[0];
    }
}

TEST(ExtendedOracle, RoundingToDoublesTiesToEven)
{
    for (const oracle_fields& r : oracle_rows("power_extended.txt", "x2d")) {
        // A value halfway between two doubles must go to the one whose last bit is 0.
        const xfp_value x = xfp_of(r[0]);
        double d = 0;
        xfp_to_double(&x, &d);
        EXPECT_EQ(bits_of(d), hex_u64(r[1])) << r[0];
    }
}
