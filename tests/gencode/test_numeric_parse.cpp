// The numeric-string parser by hand: the documented cases of each caller's
// flag word, test-mode positions, the result kinds, both code sets and the
// register entries of the display conversions.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include "entry_harness_support.h"
#include "tests/gencode/numeric_parse_support.h"

namespace {

constexpr uint32_t numval = 0x21, numval_c = 0x27, numval_f = 0x30, numval_g = 0xB1, test_numval = 0x61;

struct value_case {
    const char* text;
    uint32_t flags;
    const char* currency;
    const char* want;   // the value, or "error"
};

const value_case value_cases[] = {
    {"  -123.45  ", numval, "", "-123.45"},
    {"123.45-", numval, "", "-123.45"},
    {"123.45 CR", numval, "", "-123.45"},
    {"123.45 CR", numval | parse_cr_positive, "", "123.45"},
    {"123.45 db", numval, "", "-123.45"},     // either case under 0x020
    {"1 23", numval, "", "error"},           // an embedded space
    {"1 23", numval_g, "", "123"},
    {"$1,234.50", numval_c, "$", "1234.5"},
    {"1,,234", numval_c, "$", "error"},
    {"- $ 12", numval_c, "$", "-12"},
    {"$-12", numval_c, "$", "error"},         // a sign after the currency, before the digits
    {"EUR 7.25 DB", numval_c, "EUR", "-7.25"},
    {"EUX 7", numval_c, "EUR", "error"},
    {"1.5E+03", numval_f, "", "1500"},
    {"1.5e+03", numval_f, "", "1500"},
    {"1.5E03", numval_f, "", "error"},        // an exponent digit before its sign
    {"-.25E-2", numval_f, "", "-0.0025"},
    {"1.5E+", numval_f, "", "error"},
    {"12-", numval_f, "", "error"},           // no trailing sign in NUMVAL-F
    {"   ", numval_g, "", "0"},
    {"", numval_g, "", "0"},
    {"   ", numval, "", "error"},
    {"1,2 3,4", numval_g, "", "1234"},
    {"1 .5", numval_g, "", "error"},          // a point after a space that followed non-zero digits
    {"0 .5", numval_g, "", "0.5"},
    {"000120.0300", numval, "", "120.03"},
    {"-0", numval, "", "0"},
    {"12CR", numval, "", "-12"},
    {"12,CR", numval_c, "", "error"},
    {"1,234", numval, "", "error"},           // no commas in NUMVAL
    {"1.234,5", numval_c, "", "error"},      // a comma after the point takes 0x008
};

TEST(NumericParse, DocumentedValues)
{
    for (bool ebcdic : {false, true}) {
        for (const value_case& c : value_cases) {
            parse_frame f(ebcdic);
            const parse_result r = parse_text(f, c.text, c.flags, c.currency);
            EXPECT_EQ(parsed_value(r), c.want) << '"' << c.text << "\" flags " << std::hex << c.flags
                                               << (ebcdic ? " EBCDIC" : " ASCII");
            EXPECT_EQ(r.returned, r.acc.status) << c.text;   // the status is also left in the accumulator
            if (r.returned & parse_status_error)
                continue;
            EXPECT_EQ(r.returned, 0u) << c.text;
        }
    }
}

TEST(NumericParse, TheProgramsPointAndComma)
{
    parse_frame f(false, ',', '.');
    EXPECT_EQ(parsed_value(parse_text(f, "$1.234,50", numval_c, "$")), "1234.5");
    EXPECT_EQ(parsed_value(parse_text(f, "1.5", numval, "")), "error");
}

struct position_case {
    const char* text;
    uint32_t flags;
    uint32_t want;   // 0: no fault
};

std::string digits(int n, int point_after = -1)
{
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i == point_after)
            s += '.';
        s += char('1' + i % 9);
    }
    return s;
}

TEST(NumericParse, TestModePositions)
{
    const std::string d33 = digits(33), d33_point = digits(33, 5), d32_late_point = digits(33, 32), d31 = digits(31);
    const position_case cases[] = {
        {"12A4", test_numval, 3},
        {"", test_numval, 1},
        {"    ", test_numval, 5},
        {"12.", test_numval, 0},
        {d33.c_str(), test_numval, 32},
        {d33_point.c_str(), test_numval, 33},
        {d32_late_point.c_str(), test_numval, 32},   // digit 32 is still the 32nd character
        {d31.c_str(), test_numval, 0},
        {"12 CX", test_numval, 5},
        {"CX12", test_numval, 2},                // C is read as the first of two characters
        {"CR12", test_numval, 1},
        {"12 C", test_numval, 5},
        {"1 2", test_numval, 3},
        {"1.5E03", numval_f | parse_test, 5},
        {"1.5E+03", numval_f | parse_test, 0},
        {"1234567890.1234567E+1", numval_f | parse_test, 22},   // over 16 digits with an exponent
        {"1234567890.1234567E+0", numval_f | parse_test, 0},
        {"$1,2x", numval_c | parse_test, 5},
        {"EUX1", numval_c | parse_test, 3},     // after the matched characters of the currency
    };
    for (bool ebcdic : {false, true}) {
        for (const position_case& c : cases) {
            const char* cs = (c.flags & parse_currency) ? (c.text[0] == 'E' ? "EUR" : "$") : "";
            parse_frame f(ebcdic);
            parse_result r = parse_text(f, c.text, c.flags | parse_return_position, cs);
            EXPECT_EQ(r.returned, c.want) << '"' << c.text << '"' << (ebcdic ? " EBCDIC" : "");
            r = parse_text(f, c.text, c.flags, cs);
            EXPECT_EQ(r.returned, 0u) << c.text;
            EXPECT_EQ(acc_text(&r.acc), std::to_string(c.want)) << c.text;   // stored as an integer
        }
    }
}

TEST(NumericParse, TestModeRangeAnswers)
{
    parse_frame f;
    // A 38-digit number with a huge exponent overflows; a tiny one underflows.
    parse_result r = parse_text(f, "1E+9999", numval_f | parse_test | parse_lenient, "");
    EXPECT_EQ(r.returned, 0u);
    r = parse_text(f, "1E+99999999", 0x90 | parse_test, "");
    EXPECT_EQ(acc_text(&r.acc), "-1");
    r = parse_text(f, "1E-99999999", 0x90 | parse_test, "");
    EXPECT_EQ(acc_text(&r.acc), "-2");
    r = parse_text(f, "1E-99999999", 0x90, "");
    EXPECT_EQ(r.returned, acc_status_underflow);
    EXPECT_EQ(r.acc.exponent, 1u);
}

TEST(NumericParse, ResultKindsLimitDigitsAndExponents)
{
    parse_frame f;
    const std::string d38 = digits(38), d39 = digits(39), d32 = digits(32);
    EXPECT_EQ(parse_text(f, d38, numval).returned, 0u);
    EXPECT_EQ(parse_text(f, d39, numval).returned & parse_status_error, parse_status_error);
    EXPECT_EQ(parse_text(f, d32, numval, "", acc_mode_dec32).returned & parse_status_error, parse_status_error);
    EXPECT_EQ(parse_text(f, d32, numval, "", acc_kind_floating).returned & parse_status_error, parse_status_error);
    // Four exponent digits: kind 1 takes them, a floating or +-99 kind does not; five never.
    EXPECT_EQ(parse_text(f, "1E+1000", numval_f).returned, 0u);
    EXPECT_NE(parse_text(f, "1E+1000", numval_f, "", acc_kind_floating).returned & parse_status_error, 0u);
    EXPECT_NE(parse_text(f, "1E+100", numval_f, "", acc_mode_dec39 | acc_range_standard).returned &
                  acc_status_overflow, 0u);
    EXPECT_NE(parse_text(f, "1E-101", numval_f, "", acc_mode_dec39 | acc_range_standard).returned &
                  acc_status_underflow, 0u);
    EXPECT_NE(parse_text(f, "1E+10000", numval_f).returned & parse_status_error, 0u);
    EXPECT_EQ(parse_text(f, "1E+10000", 0x90).returned, 0u);   // lenient: no limit
}

TEST(NumericParse, FloatingKindsGiveTheNearestDouble)
{
    parse_frame f;
    for (uint32_t kind : {uint32_t{0}, uint32_t{acc_kind_floating}}) {
        parse_result r = parse_text(f, "-0.1", numval, "", kind);
        ASSERT_TRUE(acc_is_floating(&r.acc));
        EXPECT_EQ(float_form_value(&r.acc), -0.1);
        EXPECT_NE(r.acc.kind & acc_kind_negative, 0u);
        r = parse_text(f, "2.5E+300", numval_f | parse_lenient, "", kind);
        EXPECT_EQ(float_form_value(&r.acc), 2.5e300);
        r = parse_text(f, "1E+400", numval_f, "", kind);   // past the doubles
        EXPECT_NE(r.returned & acc_status_overflow, 0u);
    }
}

TEST(NumericParse, OverlongIntegersLoseTheirHighDigits)
{
    parse_frame f;
    const parse_result r = parse_text(f, "12" + digits(38), parse_flags_display);
    EXPECT_EQ(r.returned, uint32_t{acc_status_overflow} | uint32_t{parse_status_error});
    EXPECT_EQ(get_digits(&r.acc).substr(0, 38), digits(38));
}

TEST(NumericParse, CurrencyFoldsToUpperCase)
{
    for (bool ebcdic : {false, true}) {
        parse_frame f(ebcdic);
        EXPECT_EQ(parsed_value(parse_text(f, "eur 5", numval_c | parse_currency_fold, "EUR")), "5");
        EXPECT_EQ(parsed_value(parse_text(f, "eur 5", numval_c, "EUR")), "error");
    }
}

uint32_t addr(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

reg_result call_entry(const char* code, parse_frame& f, const std::string& text)
{
    const entry_row* r = find_row(code);
    EXPECT_NE(r, nullptr);
    EXPECT_FALSE(r->pending) << code;
    std::string buffer = f.code(text) + f.code("77");   // guard bytes after the item
    reg_set in{0xEAEAEAEAu, 0xEBEBEBEBu, static_cast<uint32_t>(text.size()), 0xEDEDEDEDu, addr(buffer.data()), 0,
               addr(f.fp())};
    reg_result out{};
    reg_harness_call(r->stub, &in, &out, 4);
    EXPECT_EQ(out.esp_after, out.esp_at_call);
    return out;
}

TEST(NumericParse, DisplayConversionEntries)
{
    for (bool ebcdic : {false, true}) {
        parse_frame f(ebcdic);
        const char* display = ebcdic ? "4703" : "4701";
        const char* floating = ebcdic ? "a702" : "a701";
        reg_result r = call_entry(display, f, " -12.5 ");
        EXPECT_EQ(r.regs.eax, 0u);
        EXPECT_EQ(acc_text(&f.work.acc2), "-12.5");
        r = call_entry(display, f, "   ");   // lenient: all spaces is zero
        EXPECT_EQ(r.regs.eax, 0u);
        EXPECT_EQ(acc_text(&f.work.acc2), "0");
        r = call_entry(display, f, "1 2,3 CR");
        EXPECT_EQ(acc_text(&f.work.acc2), "-123");
        r = call_entry(display, f, "1E+2");   // no exponent here
        EXPECT_EQ(r.regs.eax & parse_status_error, parse_status_error);
        EXPECT_EQ(f.work.acc2.status & parse_status_error, parse_status_error);

        r = call_entry(floating, f, "1.5e3");
        EXPECT_TRUE(je(r.eflags));
        EXPECT_EQ(acc_text(&f.work.acc2), "1500");
        r = call_entry(floating, f, "1.5X");
        EXPECT_FALSE(je(r.eflags));
    }
}

TEST(EditCharacters, TheEbcdicSetsAreTheAsciiSetsThrough037)
{
    const uint8_t* to_ebcdic_037 = rt_ascii_to_ebcdic_037();
    for (unsigned i = 0; i < edit_char_table_size; ++i)
        EXPECT_EQ(ebcdic_char_table()[i], to_ebcdic_037[ascii_char_table()[i]]) << i;
    for (unsigned i = 0; i < edit_set_size; ++i)
        EXPECT_EQ(ebcdic_edit_set()[i], to_ebcdic_037[ascii_edit_set()[i]]) << i;
    EXPECT_TRUE(char_table_is_ebcdic(ebcdic_char_table()));
    EXPECT_FALSE(char_table_is_ebcdic(ascii_edit_set()));
    const uint8_t* to_ascii_037 = rt_ebcdic_to_ascii_037();
    for (unsigned c = 0; c < 256; ++c) {
        const uint8_t a = to_ascii_037[c];
        const bool lower = a >= 'a' && a <= 'z';
        EXPECT_EQ(ebcdic_fold_upper(uint8_t(c)), lower ? to_ebcdic_037[a - 32] : c) << c;
    }
}

} // namespace
