// Accumulator primitives other than rounding: setting, normalizing,
// shifting, comparing, counting, and the digit routines of multiplication
// and division, against the exact values of the oracle tables.
#include <gtest/gtest.h>
#include "gencode/acc_bcd.h"
#include "gencode/acc_primitives.h"
#include "tests/gencode/oracle_support.h"

namespace {

// Checks the digit routines against this one oracle file, where the tag of a row selects the
// routine it belongs to. Operands are built by acc_of from digit strings, results go into
// accumulators filled with garbage, and get_digits turns them back into text. Routines that allow
// it are run a second time with source and destination the same.
const char* const digits_file = "gencode_acc_digits.txt";

dec_acc acc_of(const std::string& digits)
{
    // Everything but the digits stays garbage, so a routine that wrongly depends on kind, status
    // or exponent can be found out.
    dec_acc a = garbage_acc();
    put_digits(&a, digits);
    return a;
}

} // namespace

TEST(AccSet, ClearAndOneWriteTheWholeAccumulator)
{
    dec_acc a = garbage_acc();
    // The first word holds kind in its low byte, status in the next and the exponent in the upper
    // half: 0x109 is kind 9, status 1, exponent 0.
    EXPECT_EQ(acc_clear(&a, 0x00000109u), 0x00000109u);
    EXPECT_EQ(get_first_word(&a), 0x00000109u);   // the kind argument is the whole first word
    EXPECT_EQ(get_digits(&a), std::string(40, '0'));

    a = garbage_acc();
    acc_set_one(&a, 0x09);
    // One is stored as 0.1 times 10 ** 1, which gives the exponent 0x8000 above the kind 9.
    EXPECT_EQ(get_first_word(&a), 0x80000009u);
    EXPECT_EQ(a.exponent, acc_exponent_one);
    EXPECT_EQ(get_digits(&a), "1" + std::string(39, '0'));

    a = garbage_acc();
    acc_set_one(&a, acc_kind_floating);
    EXPECT_EQ(get_first_word(&a), uint32_t{acc_kind_floating});
    EXPECT_EQ(acc_float_value(&a), 1.0);
    // The double does not use the three low digit words, and they must be cleared of garbage all
    // the same.
    EXPECT_EQ(a.digits[0] | a.digits[1] | a.digits[2], 0u);

    a = garbage_acc();
    acc_set_one_fixed(&a, 0x00);
    EXPECT_EQ(get_first_word(&a), 0x80000000u);
    // digits[4] is the most significant word, and the first digit is its top nibble.
    EXPECT_EQ(a.digits[4], 0x10000000u);
    EXPECT_EQ(a.digits[0] | a.digits[1] | a.digits[2] | a.digits[3], 0u);
}

TEST(AccNormalize, FixedOnePointFiveBecomesFifteenAtExponentOne)
{
    // In fixed form the decimal point follows digit 20. The 1 stands at place 20, so this is 1.5,
    // and the answer 20 matches that place. Shifted left it becomes 0.15 times 10 ** 1.
    dec_acc a = acc_of("0000000000000000000150000000000000000000");
    set_first_word(&a, 0x00000000);   // fixed form, mode 0
    EXPECT_EQ(acc_normalize(&a), 20);
    EXPECT_EQ(get_digits(&a), "15" + std::string(38, '0'));
    EXPECT_EQ(a.exponent, 32768u);
    EXPECT_EQ(a.kind, 0x01);   // mode 0 became mode 1

    dec_acc zero = acc_of(std::string(40, '0'));
    // The stale exponent 0x1234 has to go: a zero ends with exponent 0 whatever it had before.
    set_first_word(&zero, 0x12340000);
    EXPECT_EQ(acc_normalize(&zero), 0);
    EXPECT_EQ(zero.exponent, 0u);
    EXPECT_EQ(zero.kind, 0x01);
}

TEST(AccLeftJustify, MatchesTheExactShift)
{
    for (const oracle_fields& r : oracle_rows(digits_file, "ljust")) {
        dec_acc a = acc_of(r[0]);
        const uint32_t first = get_first_word(&a);
        EXPECT_EQ(acc_left_justify(&a), dec_int(r[2])) << r[0];
        EXPECT_EQ(get_digits(&a), r[1]) << r[0];
        EXPECT_EQ(get_first_word(&a), first) << "only the digits move";
    }
}

TEST(AccShiftRight, MatchesTheExactQuotientAndClearsFromFortyDigits)
{
    for (const oracle_fields& r : oracle_rows(digits_file, "shr")) {
        const dec_acc src = acc_of(r[0]);
        dec_acc dst = garbage_acc();
        acc_shift_right(&src, &dst, dec_int(r[1]));
        EXPECT_EQ(get_digits(&dst), r[2]) << r[0] << " >> " << r[1];
        EXPECT_EQ(get_first_word(&dst), 0xA5A5A5A5u) << "only the digit words are written";
        // In place, a word must be read before the shift overwrites it, which the run into a
        // separate destination cannot show.
        dec_acc same = src;
        acc_shift_right(&same, &same, dec_int(r[1]));
        EXPECT_EQ(get_digits(&same), r[2]) << "in place";
    }
}

TEST(AccCompareDigits, PlusOneWhenTheFirstIsSmaller)
{
    for (const oracle_fields& r : oracle_rows(digits_file, "cmp")) {
        const dec_acc a = acc_of(r[0]), b = acc_of(r[1]);
        EXPECT_EQ(acc_compare_digits(&a, &b), dec_int(r[2])) << r[0] << " vs " << r[1];
        // Swapping the operands must flip the sign. The sense is the reverse of strcmp: +1 means
        // that the first is smaller.
        EXPECT_EQ(acc_compare_digits(&b, &a), -dec_int(r[2])) << r[1] << " vs " << r[0];
    }
    // Equal fractions compare equal whatever the signs and exponents.
    dec_acc a = acc_of("5" + std::string(39, '0')), b = a;
    set_first_word(&a, 0x80000049);
    set_first_word(&b, 0x00010001);
    EXPECT_EQ(acc_compare_digits(&a, &b), 0);
}

TEST(AccDigitCount, LooksAtWholeWordsOfTheFirstNDigits)
{
    for (const oracle_fields& r : oracle_rows(digits_file, "count")) {
        const dec_acc a = acc_of(r[0]);
        EXPECT_EQ(acc_digit_count(&a, dec_int(r[1])), dec_int(r[2])) << r[0] << " n=" << r[1];
    }
    // n = 1 looks at the whole first word: digit 8 counts.
    const dec_acc a = acc_of("00000003" + std::string(32, '0'));
    EXPECT_EQ(acc_digit_count(&a, 1), 8);
    // With n = 0 no word is looked at, so the 3 is not seen.
    EXPECT_EQ(acc_digit_count(&a, 0), 0);
}

TEST(AccAddDigits, MatchesTheExactSumOverTheTopWords)
{
    for (const oracle_fields& r : oracle_rows(digits_file, "add")) {
        const dec_acc a = acc_of(r[0]), b = acc_of(r[1]);
        // The destination starts with known digits from the row, so the expected digits also
        // settle what becomes of the words outside the sum.
        dec_acc dst = acc_of(r[3]);
        EXPECT_EQ(acc_add_digits(&a, &b, &dst, dec_int(r[2])), dec_int(r[5])) << r[0] << " + " << r[1];
        EXPECT_EQ(get_digits(&dst), r[4]) << r[0] << " + " << r[1] << " n=" << r[2];
    }
    // The destination may be one of the operands.
    dec_acc x = acc_of("9" + std::string(39, '0'));
    const dec_acc y = acc_of("1" + std::string(39, '0'));
    // 0.9 + 0.1 carries out of the first digit. The answer 1 reports it and the digits are moved
    // right by one to take the carry in, so they read 0.1 and the exponent would have to rise by
    // one.
    EXPECT_EQ(acc_add_digits(&x, &y, &x, 40), 1);
    EXPECT_EQ(get_digits(&x), "1" + std::string(39, '0'));
}

TEST(AccHalveDigits, MatchesTheExactHalf)
{
    for (const oracle_fields& r : oracle_rows(digits_file, "halve")) {
        const dec_acc src = acc_of(r[0]);
        dec_acc dst = garbage_acc();
        EXPECT_EQ(acc_halve_digits(&src, &dst), dec_int(r[2])) << r[0];
        EXPECT_EQ(get_digits(&dst), r[1]) << r[0];
        dec_acc same = src;
        acc_halve_digits(&same, &same);
        EXPECT_EQ(get_digits(&same), r[1]) << "in place";
    }
}

TEST(AccBase10000, LimbsFromTheTopDigitsAndBack)
{
    for (const oracle_fields& r : oracle_rows(digits_file, "to10000")) {
        const dec_acc a = acc_of(r[0]);
        uint16_t limbs[12];
        // 0xBEEF is 48879, above the largest limb of 9999, so an untouched limb cannot pass for a
        // result.
        for (uint16_t& l : limbs)
            l = 0xBEEF;
        const int n = dec_int(r[1]);
        acc_to_base10000(&a, limbs, n);
        // The row holds the digits, n and then the limbs, so its length gives their number. For n
        // = 5 that is 2, and limbs[2] must still be 0xBEEF.
        const size_t count = r.size() - 2;
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(limbs[i], dec_int(r[2 + i])) << r[0] << " n=" << n << " limb " << i;
        EXPECT_EQ(limbs[count], 0xBEEF) << "writes ceil(n/4) limbs only";
    }
    for (const oracle_fields& r : oracle_rows(digits_file, "from10000")) {
        const int count = dec_int(r[0]);
        uint16_t limbs[10];
        for (int i = 0; i < count; ++i)
            limbs[i] = static_cast<uint16_t>(dec_int(r[1 + i]));
        // The sevens stand for old contents: the expected digits cover the whole accumulator,
        // including the places below the limbs supplied.
        dec_acc a = acc_of("7777777777777777777777777777777777777777");
        acc_from_base10000(&a, limbs, count);
        EXPECT_EQ(get_digits(&a), r[1 + count]) << "count " << count;

        // And back again.
        uint16_t again[10];
        acc_to_base10000(&a, again, 4 * count);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(again[i], limbs[i]);
    }
}

// The whole fraction as ten limbs through the 16-bit lanes: every value of
// a lane both ways, each limb in its place, and a nibble above 9 anywhere
// refused.
TEST(AccBase10000, WholeFractionLimbsInLanes)
{
    // The first eight limbs take v to v + 7, so the loop runs through 0 to 9999 once. The last two
    // limbs get other values, so that they differ from their neighbours in most rounds.
    for (uint32_t v = 0; v < 10000; v += 8) {
        uint16_t limbs[10] = {};
        for (uint32_t k = 0; k < 8; ++k)
            limbs[k] = static_cast<uint16_t>(v + k);
        limbs[8] = static_cast<uint16_t>(9999 - v);
        limbs[9] = static_cast<uint16_t>(v / 8);
        uint32_t digits[acc_digit_words];
        acc_bcd::limbs_fraction(limbs, digits);
        for (int k = 0; k < 10; ++k) {
            // Each digit word holds two limbs, the even one in the lower half: limb 3 is the upper
            // half of digits[1].
            const uint32_t half = (digits[k / 2] >> (16 * (k % 2))) & 0xFFFF;
            // One decimal digit goes into each nibble, so the limb 1234 becomes 0x1234.
            const uint32_t want = (limbs[k] / 1000) << 12 | (limbs[k] / 100 % 10) << 8 | (limbs[k] / 10 % 10) << 4 |
                                  limbs[k] % 10;
            ASSERT_EQ(half, want) << "limb " << k << " = " << limbs[k];
        }
        uint16_t back[10];
        ASSERT_TRUE(acc_bcd::fraction_limbs(digits, back));
        for (int k = 0; k < 10; ++k)
            ASSERT_EQ(back[k], limbs[k]) << "limb " << k;
    }
    const dec_acc a = acc_of("1234567890123456789012345678901234567890");
    uint16_t limbs[10];
    ASSERT_TRUE(acc_bcd::fraction_limbs(a.digits, limbs));
    // Limbs run from the least significant end here: limbs[9] has the first four digits of the
    // text and limbs[0] the last four.
    EXPECT_EQ(limbs[9], 1234);   // digits 1-4
    EXPECT_EQ(limbs[0], 7890);   // digits 37-40
    for (int nibble = 0; nibble < 40; ++nibble) {
        for (uint32_t bad = 0xA; bad <= 0xF; ++bad) {
            dec_acc b = a;
            // Replaces a single nibble, counted from the low end of digits[0]. Nibble 9 is in word
            // 1 at bit 4.
            b.digits[nibble / 8] = (b.digits[nibble / 8] & ~(0xFu << 4 * (nibble % 8))) | bad << 4 * (nibble % 8);
            uint16_t out[10] = {};
            EXPECT_FALSE(acc_bcd::fraction_limbs(b.digits, out)) << "nibble " << nibble << " = " << bad;
            // The top limb of this value is not zero, so a 0 here shows that it was not stored
            // before the bad nibble was found.
            EXPECT_EQ(out[9], 0) << "nothing written";
        }
    }
}
