// Floating-point items through their register entries: loads of single and
// double items (IEEE, and IBM hexadecimal when the mainframe format is on),
// slots as scaled doubles, and the external floating-point digit string.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include "float_case_support.h"
#include "gencode/float_form.h"

namespace {

#include "gencode/float_powers_of_ten.inc"

// One load to run: the entry code, the register that carries the item's address, the item's raw
// bytes and the accumulator that should receive it. The expected precision code is 1 for an IEEE
// single and 2 for a double, and also 2 for a short hexadecimal item.
struct load_case {
    const char* code;
    bool into_acc1;
    bool from_edi;
    std::vector<uint8_t> item;
    double value;
    uint32_t precision;
};

// Runs each case with both accumulators dirtied first, so a result left over from an earlier case
// cannot pass. The target must hold the value, and the other accumulator must still show the dirty
// pattern.
void expect_loads(test_gen_frame& f, const load_case* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const load_case& c = cases[i];
        dirty(f.work.acc1);
        dirty(f.work.acc2);
        // The item sits at an odd address: items need not be aligned.
        std::vector<uint8_t> buffer(c.item.size() + 1);
        memcpy(buffer.data() + 1, c.item.data(), c.item.size());
        reg_set in{};
        (c.from_edi ? in.edi : in.esi) = address(buffer.data() + 1);
        reg_result out = call(c.code, f, in);
        const dec_acc& a = c.into_acc1 ? f.work.acc1 : f.work.acc2;
        // signbit rather than a comparison with zero, because -0.0 is not less than 0. The a403
        // case with -0.0 expects 0x28 | 0x40 = 0x68.
        const uint32_t want_word = 0x28 | (signbit(c.value) ? 0x40u : 0u);
        EXPECT_EQ(first_word(a), want_word) << c.code << " " << i;
        EXPECT_EQ(out.regs.eax, want_word) << c.code << " " << i;
        EXPECT_EQ(float_form_precision(&a), c.precision) << c.code << " " << i;
        // Bit patterns are compared because == would accept 0.0 where -0.0 is wanted.
        EXPECT_EQ(bits_of(float_form_value(&a)), bits_of(c.value)) << c.code << " " << i << " " << c.value;
        const dec_acc& other = c.into_acc1 ? f.work.acc2 : f.work.acc1;
        EXPECT_EQ(first_word(other), 0xA5A5A5A5u) << c.code << " " << i;
    }
}

// Copies the value in host byte order, the layout an IEEE item has in memory. The hexadecimal
// cases spell out their bytes instead, exponent byte first.
template <typename T>
std::vector<uint8_t> bytes(T v)
{
    std::vector<uint8_t> out(sizeof v);
    memcpy(out.data(), &v, sizeof v);
    return out;
}

} // namespace

TEST(FloatItemLoads, IeeeItemsByDefault)
{
    mainframe_format ieee(false);
    test_gen_frame f;
    // The 0.1f item expects double(0.1f), not 0.1: widening keeps the single's value and adds no
    // digits.
    const load_case cases[] = {
        {"a301", true, false, bytes(1.5f), 1.5, 1},
        {"a302", false, false, bytes(-2.0f), -2.0, 1},
        {"a303", false, true, bytes(0.1f), double(0.1f), 1},
        {"a401", true, false, bytes(0.1), 0.1, 2},
        {"a402", false, false, bytes(-1e300), -1e300, 2},
        {"a403", false, true, bytes(-0.0), -0.0, 2},
    };
    expect_loads(f, cases, sizeof cases / sizeof cases[0]);
}

TEST(FloatItemLoads, HexadecimalItemsWhenTheMainframeFormatIsOn)
{
    mainframe_format ibm(true);
    test_gen_frame f;
    // The a401 item has the fraction 0x3FFFFFFFFFFFFF, which is 2^54 - 1 and needs 54 bits. A
    // double holds 53, so it lies halfway between two doubles and goes to the even one, 2^54;
    // scaled by 16 / 2^56 that is 4.0.
    const load_case cases[] = {
        {"a301", true, false, {0x41, 0x10, 0x00, 0x00}, 1.0, 2},
        {"a302", false, false, {0xC0, 0x80, 0x00, 0x00}, -0.5, 2},
        {"a303", false, true, {0x40, 0x19, 0x99, 0x99}, 0x1.9999900p-4, 2},
        {"a401", true, false, {0x41, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 4.0, 2},
        {"a402", false, false, {0xC1, 0x10, 0, 0, 0, 0, 0, 0}, -1.0, 2},
        {"a403", false, true, {0x40, 0x19, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A}, 0.1, 2},
    };
    expect_loads(f, cases, sizeof cases / sizeof cases[0]);
}

TEST(FloatItemLoads, ANativeProgramKeepsIeeeItemsUnderTheMainframeFormat)
{
    mainframe_format ibm(true);
    test_gen_frame f;
    // The program's own flag wins over the global format, so the single is read as IEEE and again
    // reports precision 1, not the 2 of a hexadecimal short.
    f.program.flags = program_flag_native_float;
    const load_case cases[] = {
        {"a301", true, false, bytes(1.5f), 1.5, 1},
        {"a402", false, false, bytes(-1.0), -1.0, 2},
    };
    expect_loads(f, cases, sizeof cases / sizeof cases[0]);
}

TEST(FloatSlotScale, PowersOfTenAreTheNearestDoubles)
{
    // The table index is the power itself, and the last index is float_power_of_ten_max, so the
    // loop includes it.
    for (int k = 0; k <= float_power_of_ten_max; ++k) {
        char text[16];
        snprintf(text, sizeof text, "1e%d", k);
        EXPECT_EQ(float_power_of_ten_bits[k], bits_of(strtod(text, nullptr))) << k;   // correctly rounded
    }
}

TEST(FloatSlotScale, SlotsBecomeScaledDoubles)
{
    auto p10 = [](int k) { char t[16]; snprintf(t, sizeof t, "1e%d", k); return strtod(t, nullptr); };
    struct row {
        const char* code;
        uint64_t slot;
        int32_t n;   // ECX; the entries one below pass 20 themselves
        double want;
    };
    // The slot is an integer scaled by 10^(n - 20): 12345 with n = 18 gives 12345 x 10^-2 =
    // 123.45. The same all-ones slot is 2^64 - 1 to a102 but -1 to a108, which reads it as signed.
    // 10^22 is the largest power of ten a double holds exactly, hence the rows on both sides of
    // it.
    const row rows[] = {
        {"a101", 12345, 0, 12345.0},
        {"a102", 12345, 18, 123.45},
        {"a102", 12345, 20, 12345.0},
        {"a102", 7, 42, 7.0 * p10(22)},                       // exact power
        {"a102", 7, 43, 7.0 * p10(23)},                       // table power, one rounding more
        {"a102", 3, 20 + 300, 3.0 * p10(300)},
        {"a102", 123456789, 20 - 30, 123456789.0 / p10(30)},
        {"a102", ~uint64_t{0}, 20, 18446744073709551616.0},   // rounded to nearest
        {"a102", 0, 20 + 400, 0.0},                           // zero stays zero past every power
        {"a102", 5, 20 + 400, INFINITY},
        {"a102", 5, 20 - 400, 0.0},
        {"a103", 250, 0, 250.0},
        {"a104", (uint64_t(1) << 53) + 1, 21, 90071992547409920.0},   // 2^53 + 1 ties to 2^53
        {"a105", uint64_t(-5), 0, -5.0},
        {"a106", uint64_t(-12345), 17, -12.345},
        {"a107", uint64_t(INT64_MIN), 0, -9223372036854775808.0},
        {"a108", uint64_t(-1), 25, -100000.0},
    };
    for (const row& r : rows) {
        test_gen_frame f;
        dirty(f.work.acc1);
        dirty(f.work.acc2);
        // The last character of the code tells the slot and the target: 3, 4, 7 and 8 use slot B
        // and accumulator 2, the rest slot A and accumulator 1.
        const bool slot_b = r.code[3] == '3' || r.code[3] == '4' || r.code[3] == '7' || r.code[3] == '8';
        reg_set in{};
        in.ecx = uint32_t(r.n);
        if (slot_b) {   // the entry stores EDX:EBX into slot B first
            in.ebx = uint32_t(r.slot);
            in.edx = uint32_t(r.slot >> 32);
        } else {
            // The low word comes first, matching EBX as the low half and EDX as the high half in
            // the other branch.
            f.work.slot_a = {uint32_t(r.slot), uint32_t(r.slot >> 32)};
        }
        call(r.code, f, in);
        const dec_acc& a = slot_b ? f.work.acc2 : f.work.acc1;
        EXPECT_EQ(first_word(a), 0x28u | (r.want < 0 ? 0x40u : 0u)) << r.code << " " << r.n;
        EXPECT_EQ(float_form_precision(&a), 8u) << r.code;
        EXPECT_EQ(bits_of(float_form_value(&a)), bits_of(r.want)) << r.code << " " << r.n << " "
                                                                  << float_form_value(&a);
    }
}

namespace {

// One digit string and the accumulator fields it should produce. The digits are listed without
// their trailing zeros.
struct external_case {
    const char* what;
    std::vector<uint8_t> text;
    bool into_acc2;
    uint8_t kind, status;
    uint16_t exponent;
    std::string digits;   // from digit 1
};

// Lists the 40 digits from the most significant. Digit 1 is the top nibble of digits[4] and digit
// 40 the low nibble of digits[0], so the words are read downwards. A nibble above 9 becomes a
// character past '9' and fails the comparison.
std::string digits_of(const dec_acc& a)
{
    std::string out;
    for (int k = 0; k < 40; ++k)
        out += char('0' + ((a.digits[4 - k / 8] >> (28 - 4 * (k % 8))) & 0xF));
    return out;
}

// The vector has no terminating zero, so the entry has to rely on the length in ECX.
std::vector<uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

} // namespace

TEST(FloatExternalString, DigitsAndExponent)
{
    const std::string forty = "1234567890123456789012345678901234567890";
    // The decimal point stands before the first digit of the text, and the biased exponent is
    // 32767 plus the written exponent minus the leading zeros. For +00123-02 that is 32767 - 2 - 2
    // = 32763. A zero mantissa gives exponent 0 and a positive kind, whatever its sign and
    // exponent. Digits past the 40th are dropped without changing the exponent.
    const external_case cases[] = {
        {"documented", text("+00123-02"), false, 0x01, 0, 32763, "123"},
        {"EBCDIC", {0x4E, 0xF0, 0xF0, 0xF1, 0xF2, 0xF3, 0x60, 0xF0, 0xF2}, false, 0x01, 0, 32763, "123"},
        {"negative", text("-5+3"), true, 0x41, 0, 32770, "5"},
        {"EBCDIC minus", {0x60, 0xF7, 0x4E, 0xF0}, true, 0x41, 0, 32767, "7"},
        {"zero", text("-000+05"), false, 0x01, 0, 0, ""},
        {"no exponent digits", text("+25+"), false, 0x01, 0, 32767, "25"},
        {"past the 40th digit", text("+" + forty + "99999+45"), false, 0x01, 0, 32767 + 45, forty},
        {"exponent overflow", text("+1+99999999999999999999"), false, 0x01, 0x80, 0xFFFF, "1"},
        {"exponent underflow", text("-1-32766"), true, 0x41, 0x40, 1, "1"},
        {"smallest exponent", text("+1-32765"), false, 0x01, 0, 2, "1"},
        {"largest exponent", text("+1+32767"), false, 0x01, 0, 0xFFFE, "1"},
    };
    for (const external_case& c : cases) {
        test_gen_frame f;
        dirty(f.work.acc1);
        dirty(f.work.acc2);
        reg_set in{};
        in.esi = address(c.text.data());
        in.ecx = uint32_t(c.text.size());
        reg_result out = call(c.into_acc2 ? "a502" : "a501", f, in);
        const dec_acc& a = c.into_acc2 ? f.work.acc2 : f.work.acc1;
        EXPECT_EQ(a.kind, c.kind) << c.what;
        // 0x80 marks exponent overflow and 0x40 underflow. The limits are tight: 32767 - 32765 = 2
        // is still accepted, while 32767 - 32766 = 1 already counts as underflow.
        EXPECT_EQ(a.status, c.status) << c.what;
        EXPECT_EQ(a.exponent, c.exponent) << c.what;
        // Pads to 40 digits, so stray nibbles after the expected ones fail too. The zero case
        // becomes 40 zeros.
        EXPECT_EQ(digits_of(a), c.digits + std::string(40 - c.digits.size(), '0')) << c.what;
        EXPECT_EQ(out.regs.eax, first_word(a)) << c.what;
        const dec_acc& other = c.into_acc2 ? f.work.acc1 : f.work.acc2;
        EXPECT_EQ(first_word(other), 0xA5A5A5A5u) << c.what;
    }
}
