// Accumulators in floating form against the oracle tables of
// tools/gen_float_oracles.py: the decimal of a double, scaling, arithmetic
// and comparison, stores into binary and display items, the size-error test.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <string>
#include "gencode/acc_add_compare.h"
#include "gencode/acc_multiply_divide.h"
#include "gencode/float_form.h"
#include "gencode_routines.h"
#include "tests/gencode/acc_value_support.h"

namespace {

// The 16 uppercase digits match the way the oracle rows write a double, and comparing them tells
// -0.0 from 0.0, which == does not.
std::string hex_of(double d)
{
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    char s[20];
    snprintf(s, sizeof s, "%016llX", static_cast<unsigned long long>(b));
    return s;
}

void put_float(dec_acc* a, double v, uint32_t precision, bool round = false)
{
    // The form is set first and the rounding flag is added to the finished kind.
    float_form_set(a, v, precision);
    if (round)
        a->kind |= acc_kind_round;
}

// Decimal digits of an accumulator's fraction, trailing zeros dropped.
std::string significant(const dec_acc* a)
{
    // With the trailing zeros gone the digits can be compared with the oracle's integer. A
    // fraction of zeros alone gives an empty string.
    std::string d = get_digits(a);
    while (!d.empty() && d.back() == '0')
        d.pop_back();
    return d;
}

} // namespace

TEST(FloatFormOracles, ShortestDecimalThatConvertsBack)
{
    // Row fields: precision code, bits of the double, the decimal's integer, its power of ten.
    for (const oracle_fields& r : oracle_rows("float_decimal.txt", "decimal")) {
        const uint32_t precision = hex_u32(r[0]);
        const double v = double_of(r[1]);
        const std::string what = r[0] + " " + r[1];
        float_decimal f;
        // A nonzero answer ends the test here, because the checks below read f.
        ASSERT_EQ(float_to_decimal(v, precision, &f), 0u) << what;
        EXPECT_EQ(std::to_string(f.integer), r[2]) << what;
        EXPECT_EQ(f.exponent, dec_int(r[3])) << what;

        // The same digits in decimal form, with the sign and E of the value.
        dec_acc fl, d;
        put_float(&fl, v, precision);
        float_form_to_decimal(&fl, &d);
        EXPECT_EQ(significant(&d), r[2]) << what;
        // integer x 10^e equals 0.integer x 10^(length + e), and the stored exponent is biased by
        // 32767. For 123.45 the integer is 12345 and e is -2, so the exponent is 32767 + 5 - 2 =
        // 32770.
        EXPECT_EQ(int{d.exponent}, 32767 + static_cast<int>(r[2].size()) + dec_int(r[3])) << what;
        // The sign is taken with signbit, so a negative zero would count as negative too.
        EXPECT_EQ(d.kind, signbit(v) ? 0x41 : 0x01) << what;
        EXPECT_EQ(d.status, 0) << what;
    }
}

TEST(FloatFormOracles, ScalingByPowersOfTenIsTheExactResultRounded)
{
    // One frame serves all the rows. Setting accumulator 2 afresh must therefore also clear the
    // status left by the row before.
    test_gen_frame f;
    for (const oracle_fields& r : oracle_rows("float_scale.txt", "scale")) {
        const bool up = r[0] == "up";
        const uint32_t n = static_cast<uint32_t>(dec_int(r[1]));
        const std::string what = r[0] + " " + r[1] + " " + r[2];
        put_float(&f.work.acc2, double_of(r[2]), float_precision_double);
        const uint32_t word = up ? acc2_scale_up(n, f.fp()) : acc2_scale_down(n, f.fp());
        const dec_acc& a = f.work.acc2;
        EXPECT_EQ(hex_of(float_form_value(&a)), r[3]) << what;
        EXPECT_EQ(a.status, hex_u32(r[4])) << what;
        EXPECT_EQ(a.kind, 0x28 | (signbit(float_form_value(&a)) ? 0x40 : 0)) << what;
        // The scaling routines return the accumulator's first two bytes as one word: an underflow
        // to -0.0, kind 0x68 and status 0x40, comes back as 0x4068.
        EXPECT_EQ(word, uint32_t(a.kind) | uint32_t(a.status) << 8) << what;
        EXPECT_EQ(float_form_precision(&a), uint32_t{float_precision_double}) << what;
    }
}

TEST(FloatFormOracles, ArithmeticIsTheDoubleOperation)
{
    for (const char* op : {"add", "sub", "cmp", "mul", "div"}) {
        for (const oracle_fields& r : oracle_rows("float_arith.txt", op)) {
            // Each row gets its own frame, because a status left in an accumulator would stop the
            // next operation.
            test_gen_frame f;
            const std::string what = std::string(op) + " " + r[1] + " " + r[3] + " mode " + r[4];
            // Fields 0 and 1 are accumulator 1's precision code and double, fields 2 and 3 those
            // of accumulator 2.
            put_float(&f.work.acc1, double_of(r[1]), hex_u32(r[0]));
            put_float(&f.work.acc2, double_of(r[3]), hex_u32(r[2]));
            const dec_acc acc1 = f.work.acc1;
            const uint32_t mode = hex_u32(r[4]);
            // For a multiplication this stays 0, since its return value is checked in the branch
            // itself; the row's answer field must then be 0.
            int answer = 0;
            const std::string o = op;
            // Addition and subtraction share acc_add, and the negative bit in the row's mode makes
            // it subtract. acc_compare gets the mode without that bit: a row with mode 0x68 calls
            // it with 0x28.
            if (o == "add" || o == "sub")
                answer = acc_add(f.fp(), mode);
            else if (o == "cmp")
                answer = acc_compare(f.fp(), mode & ~uint32_t{acc_kind_negative});
            else if (o == "mul")
                EXPECT_EQ(acc_multiply(f.fp(), mode), 0u) << what;
            else
                answer = static_cast<int>(acc_divide_mode(f.fp(), mode));
            // The result is in accumulator 2 for every operation, comparison included, which
            // leaves the difference there.
            const dec_acc& a = f.work.acc2;
            EXPECT_EQ(hex_of(float_form_value(&a)), r[5]) << what;
            EXPECT_EQ(float_form_precision(&a), hex_u32(r[6])) << what;
            EXPECT_EQ(answer, dec_int(r[7])) << what;
            EXPECT_EQ(a.status, hex_u32(r[8])) << what;
            // The kind's sign must agree with the double just computed, not with either operand.
            EXPECT_EQ(a.kind, 0x28 | (signbit(float_form_value(&a)) ? 0x40 : 0)) << what;
            EXPECT_EQ(memcmp(&f.work.acc1, &acc1, sizeof acc1), 0) << what;   // accumulator 1 is only read
        }
    }
}

TEST(FloatFormOracles, StoresTruncateOrRoundTheDecimalAtTheItemsPlace)
{
    using limited = uint32_t (*)(uint8_t*, uint32_t, uint32_t, uint32_t, char*);
    using whole = uint32_t (*)(uint8_t*, uint32_t, uint32_t, char*);
    for (const oracle_fields& r : oracle_rows("float_store.txt", "binary")) {
        test_gen_frame f;
        const std::string what = "binary " + r[0] + " " + r[1] + " round " + r[2] + " count " + r[3] + " limit " +
                                 r[4] + " alignment " + r[5] + " signed " + r[6] + " native " + r[7];
        put_float(&f.work.acc2, double_of(r[1]), hex_u32(r[0]), r[2] == "1");
        const dec_acc before = f.work.acc2;
        const uint32_t count = static_cast<uint32_t>(dec_int(r[3]));
        const uint32_t limit = static_cast<uint32_t>(dec_int(r[4]));
        const uint32_t alignment = static_cast<uint32_t>(dec_int(r[5]));
        const bool is_signed = r[6] == "1", native = r[7] == "1";
        uint8_t item[16];
        memset(item, 0xEE, sizeof item);
        // Native items are addressed by their first byte, the others by the byte after their last.
        uint8_t* at = native ? item : item + count;
        // A limit of 40 in the table means no digit limit and selects the entries that take no
        // limit argument. Smaller limits go to the entries that cut the value to that many digits.
        if (limit == 40) {
            const whole w = native ? (is_signed ? tmc_3634 : tmc_3632) : (is_signed ? tmc_3534 : tmc_3532);
            w(at, count, alignment, f.fp());
        } else {
            const limited l = native ? (is_signed ? tmc_3638 : tmc_3636) : (is_signed ? tmc_3538 : tmc_3536);
            l(at, count, limit, alignment, f.fp());
        }
        // Only the count bytes of the item are compared, in storage order, so the byte order is
        // checked along with the value.
        EXPECT_EQ(hex_bytes(item, count), r[8]) << what;
        EXPECT_EQ(memcmp(&f.work.acc2, &before, sizeof before), 0) << what;   // still floating
    }
    for (const oracle_fields& r : oracle_rows("float_store.txt", "display")) {
        test_gen_frame f;
        const std::string what = "display " + r[0] + " " + r[1] + " round " + r[2] + " count " + r[3] +
                                 " alignment " + r[4];
        put_float(&f.work.acc2, double_of(r[1]), hex_u32(r[0]), r[2] == "1");
        const dec_acc before = f.work.acc2;
        const uint32_t count = static_cast<uint32_t>(dec_int(r[3]));
        uint8_t item[24];
        memset(item, 0xEE, sizeof item);
        // The address passed is one past the sign. With count 3 the digits are in item[0] to
        // item[2], the sign is in item[3] and the pointer is item + 4.
        tmc_3336(item + count + 1, count, static_cast<uint32_t>(dec_int(r[4])), f.fp());   // trailing separate sign
        EXPECT_EQ(std::string(reinterpret_cast<char*>(item), count + 1), r[5] + (r[6] == "1" ? "-" : "+")) << what;
        EXPECT_EQ(memcmp(&f.work.acc2, &before, sizeof before), 0) << what;
    }
}

TEST(FloatFormOracles, SizeErrorTestAgainstTheItemsIntegerDigits)
{
    // Fields 3 and 4 are 18 minus the item's integer digit positions, which may be negative, and
    // the alignment.
    for (const oracle_fields& r : oracle_rows("float_store.txt", "size")) {
        test_gen_frame f;
        const std::string what = "size " + r[0] + " " + r[1] + " round " + r[2] + " c " + r[3] + " b " + r[4];
        put_float(&f.work.acc2, double_of(r[1]), hex_u32(r[0]), r[2] == "1");
        const uint32_t e = tmc_4002(static_cast<uint32_t>(dec_int(r[3])), static_cast<uint32_t>(dec_int(r[4])),
                                    f.fp());
        EXPECT_EQ(e, static_cast<uint32_t>(dec_int(r[5]))) << what;
        // The answer is returned and also left in the frame; the two must agree.
        EXPECT_EQ(f.size_error, e) << what;
    }
}
