// Numeric editing and de-editing: the documented cases through the display,
// binary and accumulator front ends, and the de-editing entries.
#include <gtest/gtest.h>
#include <math.h>
#include "edit_case_support.h"
#include "gencode/float_form.h"

namespace {

// An ASCII display source: digits, the last one with a negative zone when
// the value is negative.
std::vector<uint8_t> display_source(const std::string& digits, bool negative)
{
    std::vector<uint8_t> v = bytes_of(digits);
    // The sign travels in the last byte alone: "12" negative becomes 0x31 0x72, since '2' is 0x32
    // and 0x40 is added to it. The empty check is needed because back() on an empty vector is
    // undefined.
    if (negative && !v.empty())
        v.back() = static_cast<uint8_t>(v.back() + 0x40);
    return v;
}

// One value and picture with the text they must give. Both table-driven tests below share these
// rows, so a row has to hold for a display source, a 32-bit integer and accumulator 2 alike.
struct edit_case {
    const char* what;
    std::vector<uint8_t> pattern;
    // The tests OR the pattern length into this word, so its low bits must stay clear: 0x2000 with
    // a two-byte pattern is passed as 0x2002.
    uint32_t options;      // without the pattern length
    // The decimal point is not part of the digits: "500" under ZZ9.99 stands for 5.00, because the
    // last digit falls on the last 9.
    const char* digits;    // the source's digits, aligned with the pattern's last digit position
    bool negative;
    // A floating symbol gives up one of its positions to the symbol itself, so ---9 counts 3 and
    // $$$$9 counts 4, while ZZ9.99 counts all 5.
    uint32_t limit;        // digit positions of the PICTURE
    const char* want;
    const char* currency;
};

// The length of the wanted text also sizes the destination, so it must be the full edited width,
// spaces included. With a currency string that width can exceed the picture's symbols: $$$$9 has
// five, but with EUR it fills seven, three for the string and four for digits.
const edit_case edit_cases[] = {
    {"ZZ9.99 with 5.00", {0x61, 0x40, 0xE0, 0x41}, 0, "500", false, 5, "  5.00", "$"},
    {"---9 with -12", {0x12, 0x40}, 0x2000, "12", true, 3, " -12", "$"},
    {"---9 with 12", {0x12, 0x40}, 0x2000, "12", false, 3, "  12", "$"},
    {"999CR with -5", {0x42, 0x80}, 0, "5", true, 3, "005CR", "$"},
    {"999CR with 5", {0x42, 0x80}, 0, "5", false, 3, "005  ", "$"},
    {"***9.99 check protected with 0.50", {0xD2, 0x40, 0xE0, 0x41}, 0x400, "050", false, 6, "***0.50", "$"},
    {"ZZ9 blank when zero", {0x61, 0x40}, 0x100, "000", false, 3, "   ", "$"},
    {"**.** zero as asterisks", {0xD1, 0xE0, 0xD1}, 0x100 | 0x200 | 0x400, "0000", false, 4, "**.**", "$"},
    {"Z,ZZ9 with 105: the comma of a leading zero is suppressed", {0x60, 0x70, 0x61, 0x40}, 0, "105", false, 4,
     "  105", "$"},
    {"Z,ZZ9 with 1005", {0x60, 0x70, 0x61, 0x40}, 0, "1005", false, 4, "1,005", "$"},
    {"$$$$9 with EUR and 5", {0xF3, 0x02, 0x40}, 0x800, "5", false, 4, "   EUR5", "EUR"},
    {"$$$$9 with EUR and 1234", {0xF3, 0x02, 0x40}, 0x800, "1234", false, 4, "EUR1234", "EUR"},
    {"$$$$9 with EUR and 45", {0xF3, 0x02, 0x40}, 0x800, "45", false, 4, "  EUR45", "EUR"},
    {"fixed $ with its own string US$", {0xF0, 'U', 'S', '$', 0x00, 0x42}, 0, "12", false, 3, "US$012", "$"},
    {"fixed currency wider than its string", {0xF0, 0x03, 0x41}, 0, "7", false, 2, "   $07", "$"},
    {"+ZZ9 with -7", {0x20, 0x61, 0x40}, 0, "7", true, 3, "-  7", "$"},
    {"values wider than the picture lose high-order digits", {0x41}, 0, "12345", false, 2, "45", "$"},
    {"a negative zero edits as positive", {0x20, 0x41}, 0, "000", true, 2, "+00", "$"},
};

TEST(NumericEdit, DocumentedCasesThroughTheDisplayFrontEnd)
{
    const entry_row* r = find_row("7001");
    ASSERT_NE(r, nullptr);
    for (const edit_case& c : edit_cases) {
        // A new frame for each row keeps the currency string and work areas of one case from
        // reaching the next.
        edit_frame f(false, c.currency);
        guarded_item pattern(c.pattern, c.pattern.size(), 0);
        const std::vector<uint8_t> src = display_source(c.digits, c.negative);
        guarded_item source(src, src.size(), 0);
        const std::string want = c.want;
        // The 0xA5 fill makes a position the entry fails to write show up as a mismatch, and the
        // guards catch writing past the wanted width.
        guarded_item dest({}, want.size(), 0xA5);
        const uint32_t options = c.options | static_cast<uint32_t>(c.pattern.size());
        // Pattern, source and destination are all passed by their end, not their start. The
        // options word comes before the limit here; the binary and accumulator entries below take
        // these two the other way round.
        run_entry(*r, f,
                  {address_word(pattern.end()), address_word(source.end()), address_word(dest.end()),
                   static_cast<uint32_t>(src.size()), options, c.limit});
        EXPECT_EQ(text_of(dest.content()), want) << c.what;
        EXPECT_TRUE(dest.guards_intact()) << c.what;
        // The last source byte may carry the sign in its zone, so this catches an entry that
        // strips the zone in place instead of in a copy.
        EXPECT_EQ(source.content(), src) << c.what;
    }
}

// The same cases from a 32-bit value (55xx) and from accumulator 2 (4602).
TEST(NumericEdit, DocumentedCasesThroughTheBinaryAndAccumulatorFrontEnds)
{
    for (const edit_case& c : edit_cases) {
        const std::string digits = c.digits;
        // Nine digits are the most that fit an int32_t whatever their value: 999999999 is below
        // 2147483647, but ten digits may not be. It also keeps stoi from throwing.
        if (digits.size() > 9)
            continue;
        // stoi reads base 10, so "050" gives 50 and not an octal value. The leading zeros are lost
        // here, and the entry has to produce them again from the picture.
        const int32_t magnitude = std::stoi(digits);
        // Negating zero gives plain zero, so the negative zero row tests a sign only through the
        // display source; here it arrives as an ordinary 0 and still has to give "+00".
        const int32_t value = c.negative ? -magnitude : magnitude;
        const uint32_t options = c.options | static_cast<uint32_t>(c.pattern.size());
        const std::string want = c.want;
        for (const char* code : {"5501", "5502"}) {
            edit_frame f(false, c.currency);
            guarded_item pattern(c.pattern, c.pattern.size(), 0);
            guarded_item dest({}, want.size(), 0xA5);
            // The value itself takes the first argument, in place of a source address and length.
            run_entry(*find_row(code), f,
                           {static_cast<uint32_t>(value), address_word(pattern.end()), address_word(dest.end()),
                            c.limit, options});
            EXPECT_EQ(text_of(dest.content()), want) << code << " " << c.what;
            EXPECT_TRUE(dest.guards_intact()) << code << " " << c.what;
        }
        edit_frame f(false, c.currency);
        // The value is loaded as an integer, with the same 20 that is passed to the entry as
        // alignment. Its units digit thus meets the last digit position, and 500 comes out as 5.00
        // under ZZ9.99 with no scaling.
        acc_load_int32(static_cast<uint32_t>(value), 20, &f.work.acc2, true);
        guarded_item pattern(c.pattern, c.pattern.size(), 0);
        guarded_item dest({}, want.size(), 0xA5);
        run_entry(*find_row("4602"), f,
                       {address_word(pattern.end()), address_word(dest.end()), c.limit, options, 20});
        EXPECT_EQ(text_of(dest.content()), want) << "4602 " << c.what;
        EXPECT_TRUE(dest.guards_intact()) << "4602 " << c.what;
    }
}

// One edited text with the value it must yield, or the refusal it must cause. A refused row wants
// 1 in want_eax together with an accumulator of no digits, exponent 0 and a last field of 1.
struct de_edit_case {
    const char* what;
    std::vector<uint8_t> pattern;
    uint32_t options;
    // 20 less the number of decimal places: 18 for ZZ9.99, 19 for -9.9 and 20 for whole numbers.
    uint32_t alignment;
    const char* source;
    bool lenient;
    // Compared with a value made from the zero flag, not with the EAX register: 0 when the flag is
    // set, 1 when it is clear.
    uint32_t want_eax;
    // The digits have no trailing zeros, and the exponent is that of the first digit plus 32768.
    // So 12.50 is "125" with 32769 (1.25 times ten to the 1), and 1234 has 32771. Zero has no
    // digits and exponent 0.
    acc_value want;
};

const de_edit_case de_edit_cases[] = {
    {"ZZ9.99 from ' 12.50'", {0x61, 0x40, 0xE0, 0x41}, 0, 18, " 12.50", false, 0, {"125", 32769, false, 0}},
    {"-9.9 from '-1.5'", {0x10, 0x40, 0xE0, 0x40}, 0, 19, "-1.5", false, 0, {"15", 32768, true, 0}},
    {"-9.9 from '+1.5'", {0x10, 0x40, 0xE0, 0x40}, 0, 19, "+1.5", false, 1, {"", 0, false, 1}},
    {"999CR from '005CR'", {0x42, 0x80}, 0, 20, "005CR", false, 0, {"5", 32768, true, 0}},
    {"999CR from '005  '", {0x42, 0x80}, 0, 20, "005  ", false, 0, {"5", 32768, false, 0}},
    {"999CR from '005DB'", {0x42, 0x80}, 0, 20, "005DB", false, 1, {"", 0, false, 1}},
    {"ZZ9 blank when zero from spaces", {0x61, 0x40}, 0x100, 20, "   ", false, 0, {"", 0, false, 0}},
    {"99/99 strict from '12-34'", {0x41, 0x90, 0x41}, 0, 20, "12-34", false, 1, {"", 0, false, 1}},
    {"99/99 lenient from '12-34'", {0x41, 0x90, 0x41}, 0, 20, "12-34", true, 0, {"1234", 32771, false, 0}},
    {"Z,ZZ9 from '  105'", {0x60, 0x70, 0x61, 0x40}, 0, 20, "  105", false, 0, {"105", 32770, false, 0}},
    {"$$$$9 from '  EUR45'", {0xF3, 0x02, 0x40}, 0x800, 20, "  EUR45", false, 0, {"45", 32769, false, 0}},
    {"---9 from ' -12'", {0x12, 0x40}, 0x2000, 20, " -12", false, 0, {"12", 32769, true, 0}},
    {"a letter in a digit position", {0x61, 0x40}, 0, 20, " 1A", false, 1, {"", 0, false, 1}},
};

TEST(NumericDeEdit, DocumentedCases)
{
    const entry_row* r = find_row("8302");
    ASSERT_NE(r, nullptr);
    for (const de_edit_case& c : de_edit_cases) {
        // The currency string is picked by searching the description for "EUR", so rewording a
        // row's description can change what it tests.
        edit_frame f(false, std::string(c.what).find("EUR") != std::string::npos ? "EUR" : "$", c.lenient);
        // Starting from garbage proves that the entry sets the whole result, also for zero and for
        // refused input, where a cleared accumulator could match by chance.
        f.work.acc2 = garbage_acc();
        guarded_item pattern(c.pattern, c.pattern.size(), 0);
        const std::vector<uint8_t> src = bytes_of(c.source);
        guarded_item source(src, src.size(), 0);
        const reg_result out = run_entry(*r, f,
                                         {address_word(pattern.end()), address_word(source.end()),
                                          c.options | static_cast<uint32_t>(c.pattern.size()), c.alignment});
        EXPECT_EQ(value_of(f.work.acc2), c.want) << c.what;
        EXPECT_EQ(out.eflags & flag_zf ? 0u : 1u, c.want_eax) << c.what;
    }
}

// A pattern with more digit positions than the 40 of the digit string:
// the positions before them read as zeros and nothing outside is read.
TEST(NumericEdit, DigitPositionsBeyondTheDigitStringReadAsZeros)
{
    // Each byte stands for 16 positions, so 48 in all, 8 more than the digit string holds.
    const std::vector<uint8_t> pattern{0x4F, 0x4F, 0x4F};   // 9(48)
    const std::vector<uint8_t> src = display_source("123456789", true);
    for (const char* code : {"7001", "7002"}) {
        edit_frame f;
        guarded_item p(pattern, pattern.size(), 0);
        // 7002 gets a packed item: digits 1, 2, 3 and the sign D in two bytes. Both sources are
        // negative, but the picture has no sign position, so only digits may appear.
        const std::vector<uint8_t> item = code[3] == '1' ? src : std::vector<uint8_t>{0x12, 0x3D};
        guarded_item source(item, item.size(), 0);
        guarded_item dest({}, 48, 0xA5);
        // The length argument counts digits, not bytes, hence 3 for the two-byte packed item. The
        // next word is the bare pattern length, and the limit of 60 lies above the 48 positions so
        // that it cuts nothing off.
        run_entry(*find_row(code), f,
                  {address_word(p.end()), address_word(source.end()), address_word(dest.end()),
                   code[3] == '1' ? 9u : 3u, 3u, 60u});
        // 39 zeros precede the nine display digits, and 45 precede the three packed ones.
        const std::string want = std::string(48 - (code[3] == '1' ? 9 : 3), '0') + (code[3] == '1' ? "123456789" : "123");
        EXPECT_EQ(text_of(dest.content()), want) << code;
        EXPECT_TRUE(dest.guards_intact()) << code;
    }
}

// The exponent form of accumulator 2: the carry of a rounding, the markers
// of an exponent its digits cannot show, and infinity and NaN.
TEST(NumericEdit, ExponentFormMarkersAndCarry)
{
    // +9.99E+99: n = 3, k = 2, alignment 18.
    const std::vector<uint8_t> pattern{0x20, 0x40, 0xE0, 0x41, 0xE0, 0x20, 0x41};
    const uint32_t options = 0x8000 | static_cast<uint32_t>(pattern.size());
    // The exponent form packs two counts into the word that holds the limit elsewhere: n in the
    // low six bits and k above them, here 3 + 128 = 131.
    const uint32_t ecx_lo = 3 | 2 << 6;
    struct expo_case {
        const char* what;
        dec_acc acc;
        bool floating;
        double d;
        const char* want;
        uint32_t want_status;
    } cases[] = {
        {"9.995E+01 rounded to 3 digits", decimal("9995", 32769, false, 0), false, 0, "+1.00E+02", 0x10000},
        {"1.0E+100 needs three exponent digits", decimal("1", 32768 + 100, false, 0), false, 0, "+1.00E+++", 0x210000},
        {"-1.0E-100", decimal("1", 32768 - 100, true, 0), false, 0, "-1.00E---", 0x1B0040},
        {"zero", decimal("", 0, false, 0), false, 0, "+0.00E+00", 0},
        {"infinity", {}, true, INFINITY, "+0.00E+??", 0x310000},
        {"minus infinity", {}, true, -INFINITY, "-0.00E+??", 0x330040},
        {"NaN", {}, true, NAN, "+0.00E+??", 0x310000},
        {"a double, rounded", {}, true, 123.456, "+1.23E+02", 0x10000},
    };
    for (const expo_case& c : cases) {
        // Both character sets must give the same text and the same status, so the wanted text is
        // written once in ASCII and converted for 4604.
        for (bool ebcdic : {false, true}) {
            edit_frame f(ebcdic);
            if (c.floating)
                float_form_set(&f.work.acc2, c.d, 0);
            else
                f.work.acc2 = c.acc;
            // This has to follow the branch above, since assigning the whole accumulator would
            // wipe the bit out. With it 99.95 kept to three digits becomes 100, so the carry moves
            // the exponent from 1 to 2.
            f.work.acc2.kind |= acc_kind_round;
            guarded_item p(pattern, pattern.size(), 0);
            // Nine characters: sign, four for 9.99, the E, the exponent's sign and its two digits.
            guarded_item d({}, 9, 0xA5);
            const char* code = ebcdic ? "4604" : "4602";
            const reg_result out =
                run_entry(*find_row(code), f, {address_word(p.end()), address_word(d.end()), ecx_lo, options, 18});
            std::vector<uint8_t> want = bytes_of(c.want);
            if (ebcdic)
                edit_frame::to_ebcdic(want.data(), want.size());
            EXPECT_EQ(hex_string(d.content()), hex_string(want)) << code << " " << c.what;
            EXPECT_TRUE(d.guards_intact()) << code << " " << c.what;
            // Here EAX itself is the result to check. Rounding alone makes it nonzero, as the
            // 123.456 row shows, although the text is complete.
            EXPECT_EQ(out.regs.eax, c.want_status) << code << " " << c.what;
        }
    }
}

// Lenient de-editing reads a floating field whose symbol is missing as fill
// and digits, positive; strict de-editing refuses it.
TEST(NumericDeEdit, AMissingFloatingSymbolIsPositiveWhenLenient)
{
    const std::vector<uint8_t> pattern{0x23, 0x40};   // ++++9
    for (bool lenient : {false, true}) {
        edit_frame f(false, "$", lenient);
        f.work.acc2 = garbage_acc();
        guarded_item p(pattern, pattern.size(), 0);
        // Five characters for the five positions of ++++9, with spaces where a plus or minus would
        // have to stand before the 12.
        const std::vector<uint8_t> src = bytes_of("   12");
        guarded_item s(src, src.size(), 0);
        run_entry(*find_row("8302"), f, {address_word(p.end()), address_word(s.end()), 0x1000u | 2u, 20u});
        const acc_value want = lenient ? acc_value{"12", 32769, false, 0} : acc_value{"", 0, false, 1};
        EXPECT_EQ(value_of(f.work.acc2), want) << (lenient ? "lenient" : "strict");
    }
}

} // namespace
