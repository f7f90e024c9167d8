// Addition, subtraction, comparison, multiplication and division against
// the oracle tables of tools/gen_decimal_oracles.py: the exact results,
// truncated as the modes say, on every digit, exponent, sign, status and
// return value.
#include <gtest/gtest.h>
#include "gencode/acc_add_compare.h"
#include "gencode/acc_multiply_divide.h"
#include "gencode_routines.h"
#include "tests/gencode/acc_value_support.h"

namespace {

// Replays table rows through the arithmetic routines, loading both operands from text and
// comparing the outcome with the row's expected fields. The first field selects the mode or the
// entry, the next two hold the states of acc2 and acc1, and the rest hold what is expected.
// Results land in acc2, so operands() has to reload the shared frame before each call.
struct AccOracle : ::testing::Test {
    test_gen_frame f;
    void operands(const oracle_fields& r)
    {
        acc_put_state(&f.work.acc2, r[1]);
        acc_put_state(&f.work.acc1, r[2]);
    }
    std::string where(const oracle_fields& r) { return r[0] + " " + r[1] + " " + r[2]; }
};

} // namespace

TEST_F(AccOracle, AdditionAndSubtraction)
{
    for (const oracle_fields& r : oracle_rows("decimal_add.txt", "add")) {
        operands(r);
        const int ret = acc_add(f.fp(), hex_u32(r[0]));
        EXPECT_EQ(acc_state(&f.work.acc2), r[3]) << where(r);
        EXPECT_EQ(ret, dec_int(r[4])) << where(r);
    }
}

TEST_F(AccOracle, Comparison)
{
    for (const oracle_fields& r : oracle_rows("decimal_add.txt", "cmp")) {
        operands(r);
        // The row gives only the expected order, so acc2 goes unchecked here, though a mode with
        // 0x20 set rounds it in place.
        EXPECT_EQ(acc_compare(f.fp(), hex_u32(r[0])), dec_int(r[3])) << where(r);
    }
}

TEST_F(AccOracle, Products)
{
    for (const oracle_fields& r : oracle_rows("decimal_multiply.txt", "mul")) {
        operands(r);
        const uint32_t ret = acc_multiply(f.fp(), hex_u32(r[0]));
        EXPECT_EQ(acc_state(&f.work.acc2), r[3]) << where(r);
        EXPECT_EQ(ret, static_cast<uint32_t>(dec_int(r[4]))) << where(r);
    }
}

TEST_F(AccOracle, Quotients)
{
    for (const oracle_fields& r : oracle_rows("decimal_multiply.txt", "div")) {
        operands(r);
        uint32_t ret;
        // Here the first field names an entry, not a hex mode: 4301 divides down to the units
        // place, 4302 to 39 digits, and other values take the dec32 mode.
        if (r[0] == "4301")
            ret = tmc_4301(f.fp());
        else if (r[0] == "4302")
            ret = tmc_4302(f.fp());
        else
            ret = acc_divide_mode(f.fp(), acc_mode_dec32);
        EXPECT_EQ(acc_state(&f.work.acc2), r[3]) << where(r);
        EXPECT_EQ(ret, static_cast<uint32_t>(dec_int(r[4]))) << where(r);
    }
}
