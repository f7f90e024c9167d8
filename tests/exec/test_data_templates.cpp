// Data template expansion: each code against the bytes it must leave in a
// small area, both number forms, nested groups to the depth limit, the
// conversion of items through the swappable conversion routines, and the
// codes that raise run-time error 108.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "exec/data_templates.h"
#include "support/raise_captured.h"

namespace {

// Expands into a 64-byte area of dots; answers the area up to its last
// written byte (trailing dots cut).
std::string expand(const std::vector<uint8_t>& codes, uint32_t at = 0)
{
    char area[64];
    memset(area, '.', sizeof area);
    _kQddexpand(reinterpret_cast<uint8_t*>(area) + at, codes.data());
    std::string s(area, sizeof area);
    return s.substr(0, s.find_last_not_of('.') + 1);
}

std::vector<uint8_t> text(const char* t) { return std::vector<uint8_t>(t, t + strlen(t)); }

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(DataTemplates, EachCodeWritesWhatItSays)
{
    struct {
        const char* what;
        std::vector<uint8_t> codes;
        std::string area;
    } cases[] = {
        {"end alone", {135}, ""},
        {"literal", join({{2}, text("abc"), {135}}), "abc"},
        {"reversed literal", join({{132, 3}, text("abcd"), {135}}), "dcba"},
        {"reverse is for the next literal only", join({{132, 1}, text("ab"), {1}, text("cd"), {135}}), "bacd"},
        {"fill", {130, 5, 'x', 135}, "xxxxx"},
        {"pattern cut short", join({{131, 10, 2}, text("abc"), {135}}), "abcabcabca"},
        {"pattern shorter than itself", join({{131, 2, 3}, text("wxyz"), {135}}), "wx"},
        {"group of two more copies", join({{133, 2, 1}, text("xy"), {134, 135}}), "xyxyxy"},
        {"group of none", join({{133, 0, 1}, text("xy"), {134, 135}}), "xy"},
        {"nested groups", join({{133, 1, 133, 1, 0}, text("a"), {134, 0}, text("b"), {134, 135}}), "aabaab"},
        {"position", join({{128, 4, 0}, text("a"), {128, 1, 0}, text("b"), {135}}), ".b..a"},
        {"advance", join({{0}, text("a"), {129, 3, 0}, text("b"), {135}}), "a...b"},
        {"advance back (negative compact form)", join({{1}, text("ab"), {129, 0xFF, 0xFF, 0xFF, 0xFF, 0}, text("c"), {135}}), "ac"},
        {"header without options", join({{136, 0, 0}, text("q"), {135}}), "q"},
        {"flag bits 4-6 of the first code are ignored", join({{0xF8, 0, 0}, text("q"), {135}}), "q"},
    };
    for (auto& c : cases)
        EXPECT_EQ(expand(c.codes), c.area) << c.what;
}

TEST(DataTemplates, ANullTemplateDoesNothing)
{
    char area[4] = {'.', '.', '.', '.'};
    _kQddexpand(reinterpret_cast<uint8_t*>(area), nullptr);
    EXPECT_EQ(std::string(area, 4), "....");
}

TEST(DataTemplates, PositionsCountFromTheAreaGiven)
{
    // The prologue hands the data address less its relocation base.
    EXPECT_EQ(expand(join({{128, 6, 0}, text("z"), {135}}), 2), "........z");
}

// A recording conversion: it writes the source (or the unit once) in
// upper case, or fails when told to.
struct conversion_calls {
    std::vector<std::string> seen;   // "code/options/source/length"
    bool fails = false;
};
conversion_calls conversions;

int fake_convert(uint32_t code, uint32_t options, const uint8_t* source, uint32_t length, uint8_t* target,
                 uint32_t* converted)
{
    std::string src(reinterpret_cast<const char*>(source), length);
    conversions.seen.push_back(std::to_string(code) + "/" + std::to_string(options) + "/" + src);
    if (conversions.fails)
        return 1;
    for (uint32_t i = 0; i < length; i++)
        target[i * 2] = target[i * 2 + 1] = uint8_t(toupper(source[i]));   // each byte becomes two
    *converted = length * 2;
    return 0;
}

int fake_convert_repeat(uint32_t code, uint32_t options, const uint8_t* unit, uint32_t unit_length, uint32_t length,
                        uint8_t* target, uint32_t* written)
{
    std::string u(reinterpret_cast<const char*>(unit), unit_length);
    conversions.seen.push_back(std::to_string(code) + "/" + std::to_string(options) + "/" + u + "*" +
                               std::to_string(length));
    if (conversions.fails)
        return 1;
    for (uint32_t i = 0; i < unit_length && i < 8; i++)
        target[i] = uint8_t(toupper(unit[i]));
    *written = unit_length < 8 ? unit_length : 8;
    return 0;
}

class TemplateConversions : public ::testing::Test {
  protected:
    void SetUp() override
    {
        conversions = conversion_calls{};
        dd_conversions = {fake_convert, fake_convert_repeat};
    }
    void TearDown() override { dd_conversions = {xe_charset_convert, xe_charset_convert_repeat}; }
};

TEST_F(TemplateConversions, APendingCodeConvertsTheNextItemOnlyAndTheOutputAdvancesByTheConvertedLength)
{
    EXPECT_EQ(expand(join({{137, 7, 1}, text("ab"), {0}, text("c"), {135}})), "AABBc");
    EXPECT_EQ(conversions.seen, std::vector<std::string>{"7/0/ab"});
}

TEST_F(TemplateConversions, FillsAndPatternsConvertTheirUnitWithTheOptionBit)
{
    EXPECT_EQ(expand(join({{136, 0xC0, 137, 3, 130, 0, 0x05, 'q', 137, 4, 131, 0, 0x09, 0, 0x01}, text("xy"),
                           {0}, text("z"), {135}})),
              "QXYz");
    EXPECT_EQ(conversions.seen, (std::vector<std::string>{"3/64/q*5", "4/64/xy*9"}));
}

TEST_F(TemplateConversions, AReversedLiteralIsConvertedInItsReversedOrder)
{
    EXPECT_EQ(expand(join({{132, 137, 2, 1}, text("ab"), {135}})), "BBAA");
}

// The number forms, read back as the length a fill hands to the conversion.
TEST_F(TemplateConversions, NumbersInBothForms)
{
    struct {
        const char* what;
        std::vector<uint8_t> header;
        std::vector<uint8_t> number;
        uint32_t value;
    } cases[] = {
        {"compact, one byte", {}, {0x7F}, 127},
        {"compact, 14 bits", {}, {0x81, 0x00}, 256},
        {"compact, 14 bits, the top bits dropped", {}, {0xBF, 0xFF}, 0x3FFF},
        {"compact, 21 bits", {}, {0xC1, 0x00, 0x00}, 65536},
        {"compact, 28 bits", {}, {0xE1, 0x00, 0x00, 0x02}, 0x01000002},
        {"compact, negative", {}, {0xFF, 0xFF, 0xFF, 0xFE}, 0xFFFFFFFE},
        {"compact, negative top byte", {}, {0xF1, 0x00, 0x00, 0x00}, 0xF1000000},
        {"fixed, one byte", {136, 0x80}, {0x00, 0x05}, 5},
        {"fixed, two bytes", {136, 0x80}, {0x01, 0x01, 0x00}, 256},
        {"fixed, the last four of five bytes", {136, 0x80}, {0x04, 0xAA, 0x00, 0x00, 0x01, 0x02}, 0x102},
    };
    for (auto& c : cases) {
        conversions.seen.clear();
        expand(join({c.header, {137, 1, 130}, c.number, {'k', 135}}));
        EXPECT_EQ(conversions.seen, std::vector<std::string>{"1/0/k*" + std::to_string(c.value)})
            << c.what;
    }
}

// The templates that raise 108, each a template of its own.
const uint8_t* raising;
void expand_raising()
{
    uint8_t area[64];
    _kQddexpand(area, raising);
}

TEST_F(TemplateConversions, AFailedConversionRaises108)
{
    conversions.fails = true;
    static const uint8_t codes[] = {137, 1, 0, 'a', 135};
    raising = codes;
    std::string m = raise_captured(expand_raising);
    EXPECT_NE(m.find("error code: 108,"), std::string::npos) << m;
}

TEST(DataTemplates, WithoutADefinedConversionCode137Raises108)
{
    static const uint8_t codes[] = {137, 1, 0, 'a', 135};
    raising = codes;
    std::string m = raise_captured(expand_raising);
    EXPECT_NE(m.find("error code: 108,"), std::string::npos) << m;
}

// Groups of no further copies, nested `depth` deep around one literal.
std::vector<uint8_t> nested(int depth)
{
    std::vector<uint8_t> codes;
    for (int i = 0; i < depth; i++)
        codes.insert(codes.end(), {133, 0});
    codes.insert(codes.end(), {0, 'a'});
    codes.insert(codes.end(), size_t(depth), 134);
    codes.push_back(135);
    return codes;
}

TEST(DataTemplates, TwentyGroupsNestAndATwentyFirstRaises108)
{
    EXPECT_EQ(expand(nested(20)), "a");
    static std::vector<uint8_t> deeper;
    deeper = nested(21);
    raising = deeper.data();
    std::string m = raise_captured(expand_raising);
    EXPECT_NE(m.find("error code: 108,"), std::string::npos) << m;
}

TEST(DataTemplates, BadCodesRaise108)
{
    struct {
        const char* what;
        std::vector<uint8_t> codes;
    } cases[] = {
        {"a stray close", {0, 'a', 134, 135}},
        {"a late header", {0, 'a', 136, 0, 135}},
        {"code 138", {138, 135}},
        {"code 255", {0, 'a', 255, 135}},
    };
    for (auto& c : cases) {
        static std::vector<uint8_t> keep;
        keep = c.codes;
        raising = keep.data();
        std::string m = raise_captured(expand_raising);
        EXPECT_NE(m.find("error code: 108,"), std::string::npos) << c.what << ": " << m;
    }
}

} // namespace
