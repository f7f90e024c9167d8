// Decimal accumulators in floating form (the a2xx entries) and the stores of
// accumulator 2 into floating-point items. The nearest double of a decimal
// value is checked against the C library's correctly rounded strtod.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <random>
#include <string>
#include "float_case_support.h"

namespace {

// The accumulator starts zeroed so that bytes float_form_set may leave alone have a known value;
// whole accumulators are compared with memcmp below.
dec_acc floating(double v, uint32_t precision = 2)
{
    dec_acc a{};
    float_form_set(&a, v, precision);
    return a;
}

// Runs a201 (accumulator 1) or a202 (accumulator 2) on the accumulator.
dec_acc converted(const dec_acc& a, bool second, uint32_t* eax = nullptr)
{
    test_gen_frame f;
    // The scratch accumulator is filled with a pattern before the call, and its first word must
    // still read 0xA5A5A5A5 afterwards: the conversion works in place and may not borrow the
    // scratch.
    dirty(f.work.scratch);
    (second ? f.work.acc2 : f.work.acc1) = a;
    reg_result out = call(second ? "a202" : "a201", f, reg_set{});
    if (eax)
        *eax = out.regs.eax;
    EXPECT_EQ(first_word(f.work.scratch), 0xA5A5A5A5u);
    return second ? f.work.acc2 : f.work.acc1;
}

} // namespace

TEST(FloatFromDecimal, ValuesStatusAndForms)
{
    struct row {
        const char* what;
        dec_acc acc;
        double want;
        uint8_t status;
    };
    dec_acc fixed_three{};   // the fixed form: 3 is digit 20
    fixed_three.digits[2] = 0x00030000;
    // A decimal value is 0.digits x 10^(exponent - 32767). So "12345" at 32770 is 0.12345 x 10^3 =
    // 123.45, and "5" at 32767 - 323 is 0.5 x 10^-323, the smallest denormal.
    const row rows[] = {
        {"0.1", decimal("1", 32767), 0.1, 0},
        {"-123.45", decimal("12345", 32770, true), -123.45, 0},
        {"zero", decimal("", 0), 0.0, 0},
        {"fixed form 3", fixed_three, 3.0, 0},
        {"status 0x01 is kept", decimal("25", 32768, false, 0x01), 2.5, 0x01},
        {"after an overflow", decimal("9", 0xFFFF, false, 0x80), 0.0, 0x80},
        {"after a division by zero", decimal("5", 32768, true, 0x08), 0.0, 0x08},
        {"10^309", decimal("1", 32767 + 310), 0.0, 0x80},
        {"10^-400", decimal("1", 32767 - 399), 0.0, 0x40},
        {"largest double", decimal("17976931348623157", 32767 + 309), 1.7976931348623157e308, 0},
        {"smallest denormal", decimal("5", 32767 - 323), 5e-324, 0},
        {"40 digits", decimal("1234567890123456789012345678901234567890", 32767 + 1),
         1.234567890123456789012345678901234567890, 0},
    };
    for (const row& r : rows) {
        uint32_t eax = 0;
        dec_acc a = converted(r.acc, false, &eax);
        // The expected first word has the kind in its low byte and the status in the next. The
        // sign bit 0x40 comes from the wanted double, not from the decimal: the negative row with
        // status 0x08 gives +0.0 and therefore 0x0828.
        const uint32_t word = 0x28u | (signbit(r.want) ? 0x40u : 0u) | uint32_t(r.status) << 8;
        EXPECT_EQ(first_word(a), word) << r.what;
        EXPECT_EQ(eax, word) << r.what;
        EXPECT_EQ(float_form_precision(&a), 8u) << r.what;
        // Bit patterns are compared because == would accept -0.0 for 0.0.
        EXPECT_EQ(bits_of(float_form_value(&a)), bits_of(r.want)) << r.what << " " << float_form_value(&a);
    }
    // Already floating: nothing changes.
    dec_acc f = floating(-7.5, 1);
    // This goes through a202, so accumulator 2 is covered too; precision 1 must survive as well,
    // not become the 8 of a converted decimal.
    dec_acc same = converted(f, true);
    EXPECT_EQ(memcmp(&same, &f, sizeof f), 0);
}

TEST(FloatFromDecimal, RandomValuesGiveTheNearestDouble)
{
    // The fixed seed gives the same 4000 values on each run, so a failure can be repeated.
    std::mt19937_64 random(40);
    for (int n = 0; n < 4000; ++n) {
        // Every third value short, with a small exponent: the quick way.
        const bool short_value = n % 3 == 0;
        // Short values have 1 to 15 digits, which a double holds exactly as an integer. Their
        // power below is count - 22 to count + 22, so the integer is scaled by 10^-22 to 10^22,
        // powers whose magnitude a double also holds exactly.
        const int count = 1 + int(random() % (short_value ? 15 : 40));
        // A first digit of 1 to 9 keeps the value from being zero, so a zero from strtod further
        // down can only mean underflow.
        std::string digits(1, char('1' + random() % 9));
        for (int i = 1; i < count; ++i)
            digits += char('0' + random() % 10);
        // At most 16 digits are kept and a 5 is appended; a shorter string just grows by one
        // digit.
        if (n % 5 == 1)   // halfway cases: 17 significant digits then a 5
            digits = digits.substr(0, 16) + "5";
        // value = 0.digits x 10^power
        const int power = short_value ? count - 22 + int(random() % 45) : -330 + int(random() % 645);
        const bool negative = random() & 1;
        std::string text = (negative ? "-0." : "0.") + digits + "e" + std::to_string(power);
        const double want = strtod(text.c_str(), nullptr);
        // Odd n converts in accumulator 2 and even n in accumulator 1, so both entries see the
        // same mix of values.
        dec_acc a = converted(decimal(digits, uint16_t(32767 + power), negative), n & 1);
        // Where strtod overflows to infinity, the conversion stores +0.0 with status 0x80 instead,
        // whatever the sign.
        if (isinf(want)) {
            EXPECT_EQ(a.status, 0x80) << text;
            EXPECT_EQ(bits_of(float_form_value(&a)), 0u) << text;
        } else if (want == 0) {
            // Underflow also gives +0.0, even for a negative decimal, with status 0x40. A denormal
            // result is not zero and falls in the last branch, with status 0.
            EXPECT_EQ(a.status, 0x40) << text;
            EXPECT_EQ(bits_of(float_form_value(&a)), 0u) << text;
        } else {
            EXPECT_EQ(a.status, 0) << text;
            EXPECT_EQ(bits_of(float_form_value(&a)), bits_of(want)) << text;
            EXPECT_EQ(a.kind, 0x28 | (negative ? 0x40 : 0)) << text;
        }
    }
}

namespace {

// The largest item takes bytes 1 to 8, which leaves a guard byte on each side.
struct store_result {
    uint32_t eax;
    uint8_t item[10];
};

store_result store(const char* code, const dec_acc& acc2, bool native = false)
{
    test_gen_frame f;
    f.program.flags = native ? program_flag_native_float : 0;
    f.work.acc2 = acc2;
    store_result r{};
    memset(r.item, 0xEE, sizeof r.item);
    reg_set in{};
    in.edi = address(r.item + 1);   // unaligned
    r.eax = call(code, f, in).regs.eax;
    EXPECT_EQ(memcmp(&f.work.acc2, &acc2, sizeof acc2), 0) << code;   // left as it was
    return r;
}

// The item starts at an odd offset, so it is copied out instead of being read through a T pointer.
template <typename T>
T item_value(const store_result& r)
{
    T v;
    memcpy(&v, r.item + 1, sizeof v);
    return v;
}

} // namespace

TEST(FloatItemStores, IeeeItems)
{
    mainframe_format ieee(false);
    for (const char* code : {"a404", "a405"}) {
        store_result r = store(code, floating(-2.5));
        EXPECT_EQ(r.eax, 0u);
        EXPECT_EQ(item_value<double>(r), -2.5);
        EXPECT_EQ(r.item[0], 0xEE);
        EXPECT_EQ(r.item[9], 0xEE);
        r = store(code, decimal("1", 32767, true));   // converted on the side: -0.1
        EXPECT_EQ(item_value<double>(r), -0.1);
    }
    // These two entries write four bytes, item[1] to item[4], so item[5] is the first byte that
    // must keep its fill.
    for (const char* code : {"a304", "a305"}) {
        store_result r = store(code, floating(0.1));
        EXPECT_EQ(r.eax, 0u);
        EXPECT_EQ(item_value<float>(r), 0.1f);   // rounded to nearest
        EXPECT_EQ(r.item[5], 0xEE);
        r = store(code, decimal("15", 32768, true));
        EXPECT_EQ(item_value<float>(r), -1.5f);
    }
}

TEST(FloatItemStores, HexadecimalItemsWhenTheMainframeFormatIsOn)
{
    mainframe_format ibm(true);
    store_result r = store("a404", floating(0.1));
    EXPECT_EQ(r.eax, 0u);
    // 0x40 is the exponent 16^0 and the fraction is hexadecimal 0.1999999999999A. Its 14 digits
    // hold all 53 bits of the double, so nothing is rounded here.
    const uint8_t tenth_long[8] = {0x40, 0x19, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A};
    EXPECT_EQ(memcmp(r.item + 1, tenth_long, 8), 0);
    r = store("a304", decimal("1", 32767));   // 0.1 from a decimal: the fraction truncated
    EXPECT_EQ(r.eax, 0u);
    // Six fraction digits remain of 199999 9999999A; rounding would have made the last byte 9A.
    const uint8_t tenth_short[4] = {0x40, 0x19, 0x99, 0x99};
    EXPECT_EQ(memcmp(r.item + 1, tenth_short, 4), 0);
    EXPECT_EQ(r.item[5], 0xEE);
    r = store("a405", floating(-INFINITY));
    EXPECT_EQ(r.eax, 1u);
    EXPECT_EQ(r.item[1], 0xFF);
    // 2^-264 is 16^-66, below the smallest normalized hexadecimal value 16^-65, so the store
    // answers -1.
    r = store("a305", floating(ldexp(1.0, -264)));
    EXPECT_EQ(int32_t(r.eax), -1);
    // A native program keeps IEEE items.
    r = store("a404", floating(0.1), true);
    EXPECT_EQ(item_value<double>(r), 0.1);
}

TEST(FloatItemStores, ANegativeItemLoadedAndStoredKeepsItsSign)
{
    for (bool ibm_on : {false, true}) {
        mainframe_format format(ibm_on);
        test_gen_frame f;
        uint8_t item[8], out[8];
        const double minus_three = -3.0;
        // -3.0 is exact in both formats, so loading and storing must give back the same eight
        // bytes.
        if (ibm_on)
            kQ_ieee_to_longibm(item, &minus_three);
        else
            memcpy(item, &minus_three, 8);
        reg_set in{};
        in.esi = address(item);
        call("a402", f, in);
        EXPECT_EQ(f.work.acc2.kind, 0x68) << ibm_on;   // the kind's sign follows the double
        reg_set st{};
        st.edi = address(out);
        call("a404", f, st);
        EXPECT_EQ(memcmp(out, item, 8), 0) << ibm_on;
    }
}
