// acc_round: half up on the magnitude, against the decimal module's
// ROUND_HALF_UP in the oracle table, into a stale destination and in place.
#include <gtest/gtest.h>
#include "gencode/acc_primitives.h"
#include "tests/gencode/oracle_support.h"

namespace {

dec_acc acc_of(uint32_t first, const std::string& digits)
{
    dec_acc a{};
    set_first_word(&a, first);
    put_digits(&a, digits);
    return a;
}

std::string padded(const std::string& head) { return head + std::string(40 - head.size(), '0'); }

} // namespace

TEST(AccRound, DocumentedCases)
{
    // 0.123999... to 3 digits is 0.124, without a carry out of digit 1.
    const dec_acc a = acc_of(0x80000009, "123" + std::string(37, '9'));
    dec_acc out = garbage_acc();
    EXPECT_EQ(acc_round(&a, &out, 0x09, 20, 3), 0);
    EXPECT_EQ(get_digits(&out), padded("124"));
    EXPECT_EQ(out.exponent, 0x8000u);

    // 0.9995 to 3 digits carries: 0.100 with E one higher.
    const dec_acc b = acc_of(0x80000009, padded("9995"));
    out = garbage_acc();
    EXPECT_EQ(acc_round(&b, &out, 0x09, 20, 3), 1);
    EXPECT_EQ(get_digits(&out), padded("1"));
    EXPECT_EQ(out.exponent, 0x8001u);

    // Nothing non-zero discarded: -1 and the kept digits as they were.
    const dec_acc c = acc_of(0x80000049, padded("12345"));
    out = garbage_acc();
    EXPECT_EQ(acc_round(&c, &out, 0x09, 20, 5), -1);
    EXPECT_EQ(get_digits(&out), padded("12345"));
    EXPECT_EQ(get_first_word(&out), 0x80000049u);
}

TEST(AccRound, MatchesHalfUpOnTheMagnitude)
{
    for (const oracle_fields& r : oracle_rows("gencode_acc_round.txt", "round")) {
        const dec_acc src = acc_of(hex_u32(r[0]), r[1]);
        const uint32_t mode = hex_u32(r[2]);
        const int alignment = dec_int(r[3]), digits = dec_int(r[4]);
        const uint32_t want_first = hex_u32(r[5]);
        const int want_answer = dec_int(r[7]);
        const std::string where = r[0] + " " + r[1] + " mode " + r[2] + " a=" + r[3] + " k=" + r[4];

        dec_acc out = garbage_acc();
        EXPECT_EQ(acc_round(&src, &out, mode, alignment, digits), want_answer) << where;
        EXPECT_EQ(get_digits(&out), r[6]) << where;
        EXPECT_EQ(get_first_word(&out), want_first) << where;

        dec_acc same = src;
        EXPECT_EQ(acc_round(&same, &same, mode, alignment, digits), want_answer) << "in place: " << where;
        EXPECT_EQ(get_digits(&same), r[6]) << "in place: " << where;
        EXPECT_EQ(get_first_word(&same), want_first) << "in place: " << where;
    }
}

// A store rounds into the scratch accumulator, which still holds the digits
// of an earlier operation; with nothing to discard those digits must not
// survive into the result.
TEST(AccRound, NothingDiscardedStillWritesEveryDestinationDigit)
{
    const dec_acc value = acc_of(0x80010009, padded("25"));
    dec_acc scratch = acc_of(0x7FF00041, "9876543210987654321098765432109876543210");
    EXPECT_EQ(acc_round(&value, &scratch, 0x09, 20, 2), -1);
    EXPECT_EQ(get_digits(&scratch), padded("25"));
    EXPECT_EQ(get_first_word(&scratch), 0x80010009u);
    EXPECT_EQ(acc_compare_digits(&scratch, &value), 0);

    for (int keep : {0, 7, 8, 9, 39, 40}) {
        dec_acc out = garbage_acc();
        const dec_acc zero = acc_of(0, std::string(40, '0'));
        EXPECT_EQ(acc_round(&zero, &out, 0x09, 20, keep), -1) << keep;
        EXPECT_EQ(get_digits(&out), std::string(40, '0')) << keep;
    }
}

// Keeping no digit of a value whose first digit is below 5 leaves nothing:
// the result is an exact zero (E = 0), not a zero that keeps its exponent.
TEST(AccRound, KeepingNoDigitBelowHalfGivesAnExactZero)
{
    const dec_acc small = acc_of(0x80050049, padded("4999"));
    dec_acc out = garbage_acc();
    EXPECT_EQ(acc_round(&small, &out, 0x09, 20, 0), 0);
    EXPECT_EQ(get_digits(&out), std::string(40, '0'));
    EXPECT_EQ(out.exponent, 0u);
    EXPECT_EQ(out.kind, 0x49);

    dec_acc zero{};
    EXPECT_EQ(acc_compare_digits(&out, &zero), 0);

    const dec_acc half = acc_of(0x80050009, padded("5"));
    EXPECT_EQ(acc_round(&half, &out, 0x09, 20, 0), 1);
    EXPECT_EQ(get_digits(&out), padded("1"));
    EXPECT_EQ(out.exponent, 0x8006u);
}

TEST(AccRound, CarryPastTheExponentRangeIsARoundingOverflow)
{
    const std::string nines(40, '9');
    struct { uint32_t mode; uint16_t e; int answer; uint16_t e_after; uint8_t status; } cases[] = {
        {0x09, 32865, 1, 32866, 0x00},    // standard range, still inside
        {0x09, 32866, 1, 0xFFFF, 0x20},   // standard range, past 10^99
        {0x01, 32866, 1, 32867, 0x00},    // extended range goes on
        {0x01, 0xFFFC, 1, 0xFFFD, 0x00},
        {0x01, 0xFFFD, 1, 0xFFFF, 0x20},  // 0xFFFE would be reached
    };
    for (auto c : cases) {
        const dec_acc src = acc_of(uint32_t{c.e} << 16 | 0x0101, nines);
        dec_acc out = garbage_acc();
        EXPECT_EQ(acc_round(&src, &out, c.mode, 20, 10), c.answer) << c.mode << " " << c.e;
        EXPECT_EQ(out.exponent, c.e_after) << c.mode << " " << c.e;
        EXPECT_EQ(out.status, 0x01 | c.status) << c.mode << " " << c.e;
        EXPECT_EQ(get_digits(&out), padded("1"));
    }
}
