// Rounding for a ROUNDED item and its undoing, cutting to an item, the
// size-error test, scaling, and the register operations on the accumulators.
#include <gtest/gtest.h>
#include "gencode_routines.h"
#include "tests/gencode/acc_value_support.h"

namespace {

// gtest builds a new fixture for each test, so the frame starts fresh, but the steps inside one
// test share it. The accessors return references into the frame whose f.fp() goes to the routines,
// so a test reads back what they changed.
struct AccPrepare : ::testing::Test {
    test_gen_frame f;
    dec_acc& acc1() { return f.work.acc1; }
    dec_acc& acc2() { return f.work.acc2; }
};

} // namespace

TEST_F(AccPrepare, RoundedItemRoundsHalfUpAndIsUndone)
{
    // Position 18 keeps two decimals: the 5 in the third place lifts 1.005 to 1.01. The answer is
    // 0 because the number was rounded without growing a digit.
    acc_set_text(&acc2(), "1.005");
    acc2().kind |= acc_kind_round;
    EXPECT_EQ(tmc_3902(18, f.fp()), 0u);
    EXPECT_EQ(acc_text(&acc2()), "1.01");
    EXPECT_EQ(acc2().kind & (acc_kind_round | acc_mode_round38), 0);
    EXPECT_EQ(tmc_3903(f.fp()), 0x01u);
    EXPECT_EQ(acc_text(&acc2()), "1.005");

    // The magnitude is what gets rounded, so -9.996 moves away from zero to -10.00.
    acc_set_text(&acc2(), "-9.996");
    EXPECT_EQ(tmc_3902(18, f.fp()), 1u);   // carried into a new digit
    EXPECT_EQ(acc_text(&acc2()), "-10");
    acc_set_text(&acc2(), "1.25");
    EXPECT_EQ(static_cast<int>(tmc_3902(18, f.fp())), -1);   // nothing discarded
    EXPECT_EQ(acc_text(&acc2()), "1.25");
}

TEST_F(AccPrepare, CutKeepsTheItemsDigitsAndFlagsHighOnes)
{
    acc_set_text(&acc2(), "12345.678");
    // The first argument less the second is the count of digits kept, and 19 keeps one decimal.
    // That leaves 45.6, and losing the nonzero 123 sets overflow. The answer is the biased
    // exponent: 45.6 is 0.456 x 10^2, hence 32767 + 2.
    EXPECT_EQ(tmc_3905(19 + 3, 19, f.fp()), 32769u);
    EXPECT_EQ(acc_text(&acc2()), "45.6");
    EXPECT_EQ(acc2().status, acc_status_overflow);

    acc_set_text(&acc2(), "45.678");
    EXPECT_EQ(tmc_3905(19 + 3, 19, f.fp()), 32769u);   // fits above: the exponent, not a count
    EXPECT_EQ(acc_text(&acc2()), "45.6");
    EXPECT_EQ(acc2().status, 0);

    // The three integer digits kept are 000. The lost 1 still sets overflow although the result is
    // zero, which is held as exponent 0.
    acc_set_text(&acc2(), "1000.5");
    EXPECT_EQ(tmc_3905(20 + 3, 20, f.fp()), 0u);   // only zeros left
    EXPECT_EQ(acc2().exponent, 0u);
    EXPECT_EQ(acc2().status, acc_status_overflow);

    // Losing low-order digits is plain truncation, so the status stays 0 even when nothing of the
    // value is left.
    acc_set_text(&acc2(), "0.004");
    EXPECT_EQ(tmc_3905(18 + 3, 18, f.fp()), 0u);   // everything below the last place
    EXPECT_EQ(acc2().exponent, 0u);
    EXPECT_EQ(acc2().status, 0);
}

TEST_F(AccPrepare, SizeErrorAgainstIntegerPositions)
{
    struct row {
        const char* value;
        bool round;
        uint32_t integer_digits;
        uint32_t expected;
    } rows[] = {
        {"999.5", false, 3, 0}, {"999.5", true, 3, 1}, {"999.4", true, 3, 0}, {"1000", false, 3, 1},
        {"99", false, 3, 0},    {"0", false, 3, 0},    {"-1000", false, 4, 0}, {"-10000", false, 4, 1},
    };
    // 999.5 fits three positions when cut, but with the round bit it becomes 1000 and needs four.
    // The sign takes no position, so -1000 fits four.
    for (const row& r : rows) {
        acc_set_text(&acc2(), r.value);
        if (r.round)
            acc2().kind |= acc_kind_round;
        f.size_error = 0;
        EXPECT_EQ(tmc_4002(18 - r.integer_digits, 20, f.fp()), r.expected) << r.value;
        EXPECT_EQ(f.size_error, r.expected) << r.value;
    }
    // The value 1 fits three positions, so the size error comes from the status alone. The flag
    // bit is added to what is there: 0x80 becomes 0x81.
    acc_set_text(&acc2(), "1");
    acc2().status = acc_status_divide_by_zero;
    f.size_error = 0x80;
    EXPECT_EQ(tmc_4002(15, 20, f.fp()), 1u);
    EXPECT_EQ(f.size_error, 0x81);
}

TEST_F(AccPrepare, ScalingMovesTheExponentWithinItsLimits)
{
    acc_set_text(&acc2(), "1.5");
    // 1.5 is 0.15 x 10^1 with exponent 32768, and scaling by 3 answers the new exponent, 32771.
    EXPECT_EQ(acc2_scale_up(3, f.fp()), 32771u);
    EXPECT_EQ(acc_text(&acc2()), "1500");
    acc2_scale_down(5, f.fp());
    EXPECT_EQ(acc_text(&acc2()), "0.015");
    acc2().exponent = 2;   // 0.1 x 10^-32765 = 10^-32766
    acc2_scale_down(1, f.fp());
    EXPECT_EQ(acc2().status, acc_status_underflow);
    EXPECT_EQ(acc2().exponent, 1u);
    acc_set_text(&acc2(), "7");
    // 0xFFF0 + 0x0F lands exactly on 0xFFFF, which already counts as overflow.
    acc2().exponent = 0xFFF0;
    acc2_scale_up(0x0F, f.fp());
    EXPECT_EQ(acc2().status, acc_status_overflow);
    EXPECT_EQ(acc2().exponent, 0xFFFFu);
    // Zero has to keep exponent 0, or it would stop looking like zero; -2 reports that nothing was
    // scaled.
    acc_set_text(&acc2(), "0");
    EXPECT_EQ(acc2_scale_up(4, f.fp()), static_cast<uint32_t>(-2));
    EXPECT_EQ(acc2().exponent, 0u);
}

TEST_F(AccPrepare, RegisterOperations)
{
    acc_set_text(&acc1(), "0");
    tmc_4003(f.fp());
    EXPECT_EQ(acc_text(&acc1()), "1");
    acc_set_text(&acc1(), "3");
    tmc_4003(f.fp());
    EXPECT_EQ(acc_text(&acc1()), "3");

    // acc1 still holds the 3 from the step above, and the exchange below depends on it.
    acc_set_text(&acc2(), "-2.5");
    tmc_4405(f.fp());
    EXPECT_EQ(acc_text(&acc1()), "-2.5");
    EXPECT_EQ(acc_text(&acc2()), "3");
    tmc_4406(f.fp());
    EXPECT_EQ(acc_text(&acc2()), "-3");
    tmc_4407(f.fp());
    EXPECT_EQ(acc_text(&acc2()), "3");
    // The second call tells an absolute value from a sign reversal, which would give -3 here.
    tmc_4407(f.fp());
    EXPECT_EQ(acc_text(&acc2()), "3");
}

TEST_F(AccPrepare, OracleRoundingCuttingAndSizeError)
{
    const char* const table = "decimal_prepare.txt";
    // Fields: rounding position, state before, state after, signed answer.
    for (const oracle_fields& r : oracle_rows(table, "round")) {
        acc_put_state(&acc2(), r[1]);
        const std::string before = acc_state(&acc2());
        EXPECT_EQ(static_cast<int>(tmc_3902(static_cast<uint32_t>(dec_int(r[0])), f.fp())), dec_int(r[3]))
            << r[0] << " " << r[1];
        EXPECT_EQ(acc_state(&acc2()), r[2]) << r[0] << " " << r[1];
        // The undo has to restore the whole state for each row, whatever answer the rounding gave.
        tmc_3903(f.fp());
        EXPECT_EQ(acc_state(&acc2()), before);
    }
    // Fields: the two positions, state before, state after, and the exponent answered.
    for (const oracle_fields& r : oracle_rows(table, "cut")) {
        acc_put_state(&acc2(), r[2]);
        const uint32_t e = tmc_3905(static_cast<uint32_t>(dec_int(r[0])), static_cast<uint32_t>(dec_int(r[1])), f.fp());
        EXPECT_EQ(acc_state(&acc2()), r[3]) << r[0] << " " << r[1] << " " << r[2];
        EXPECT_EQ(e, static_cast<uint32_t>(dec_int(r[4]))) << r[0] << " " << r[1] << " " << r[2];
    }
    for (const oracle_fields& r : oracle_rows(table, "size")) {
        acc_put_state(&acc2(), r[2]);
        // Starting from zero is what lets the flag be compared with the answer directly; a bit
        // left over would make them differ.
        f.size_error = 0;
        const uint32_t ret = tmc_4002(static_cast<uint32_t>(dec_int(r[0])), static_cast<uint32_t>(dec_int(r[1])), f.fp());
        EXPECT_EQ(ret, static_cast<uint32_t>(dec_int(r[3]))) << r[0] << " " << r[1] << " " << r[2];
        EXPECT_EQ(f.size_error, ret) << r[0] << " " << r[1] << " " << r[2];
    }
}
