// Name folding: ASCII and Windows-1252 letters fold, nothing else moves;
// other ANSI pages fold through UTF-16 by the simple-case table.
#include <gtest/gtest.h>
#include <string>
#include "os/name_folding.h"
#include "os/unicode_case_table.h"
#include "platform/code_pages.h"

TEST(NameFolding, LettersFoldBothWaysAndOtherBytesStay)
{
    struct { uint8_t byte, upper, lower; } cases[] = {
        {'a', 'A', 'a'}, {'z', 'Z', 'z'}, {'A', 'A', 'a'}, {'Z', 'Z', 'z'},
        {'@', '@', '@'}, {'[', '[', '['}, {'`', '`', '`'}, {'{', '{', '{'},
        {'0', '0', '0'}, {'=', '=', '='}, {':', ':', ':'}, {'_', '_', '_'}, {0, 0, 0},
        {0xE9, 0xC9, 0xE9}, {0xC9, 0xC9, 0xE9},   // é É
        {0xE0, 0xC0, 0xE0}, {0xFE, 0xDE, 0xFE},   // the ends of the accented blocks
        {0xF7, 0xF7, 0xF7}, {0xD7, 0xD7, 0xD7},   // ÷ and × are not letters
        {0xDF, 0xDF, 0xDF}, {0xB5, 0xB5, 0xB5},   // ß and µ have no single-byte partner
        {0x9A, 0x8A, 0x9A}, {0x8A, 0x8A, 0x9A},   // š Š
        {0x9C, 0x8C, 0x9C}, {0x9E, 0x8E, 0x9E},   // œ ž
        {0xFF, 0x9F, 0xFF}, {0x9F, 0x9F, 0xFF},   // ÿ Ÿ
        {0x80, 0x80, 0x80}, {0xA0, 0xA0, 0xA0}, {0xBF, 0xBF, 0xBF},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(int(c.byte));
        EXPECT_EQ(os_fold_upper(c.byte), c.upper);
        EXPECT_EQ(os_fold_lower(c.byte), c.lower);
    }
}

// A byte and its partner fold to one upper and one lower form.
TEST(NameFolding, EveryByteFoldsToOnePairOfForms)
{
    for (unsigned c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        uint8_t up = os_fold_upper(uint8_t(c)), low = os_fold_lower(uint8_t(c));
        EXPECT_EQ(os_fold_upper(low), up);
        EXPECT_EQ(os_fold_lower(up), low);
        EXPECT_TRUE(up == c || low == c);
    }
}

TEST(NameFolding, TextFoldsInPlaceAndComparesByLength)
{
    std::string text = "Path=\xE9t\xE9:x";
    os_name_fold_upper(text.data(), 4);
    EXPECT_EQ(text, "PATH=\xE9t\xE9:x");
    os_name_fold_upper(text.data(), uint32_t(text.size()));
    EXPECT_EQ(text, "PATH=\xC9T\xC9:X");
    os_name_fold_lower(text.data(), uint32_t(text.size()));
    EXPECT_EQ(text, "path=\xE9t\xE9:x");

    struct { const char *a, *b; uint32_t length; bool equal; } cases[] = {
        {"path", "PATH", 4, true},       {"pathX", "PATHY", 4, true},
        {"patg", "PATH", 4, false},      {"\xE9t\xE9", "\xC9T\xC9", 3, true},
        {"=c:", "=C:", 3, true},         {"\xDF", "SS", 1, false},
        {"\xD7", "\xF7", 1, false},      {"", "x", 0, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(os_name_equal_folded(c.a, c.b, c.length), c.equal);
    }
}

// The folds of other ANSI pages, through UTF-16 and the simple-case table.
namespace {

struct ansi_page {
    int saved = plat_ansi_code_page();
    explicit ansi_page(int page) { EXPECT_TRUE(plat_ansi_set_code_page(page)) << page; }
    ~ansi_page() { plat_ansi_set_code_page(saved); }
};

std::string folded(std::string text, bool upper)
{
    if (upper)
        os_name_fold_upper(text.data(), uint32_t(text.size()));
    else
        os_name_fold_lower(text.data(), uint32_t(text.size()));
    return text;
}

} // namespace

TEST(NameFolding, TheConverterPathGivesTheLandedFoldForWindows1252)
{
    ansi_page page(1252);
    for (unsigned c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        char up = char(c), low = char(c);
        os_name_fold_converted(&up, 1, 1);
        os_name_fold_converted(&low, 1, 0);
        EXPECT_EQ(uint8_t(up), os_fold_upper(uint8_t(c)));
        EXPECT_EQ(uint8_t(low), os_fold_lower(uint8_t(c)));
    }
}

TEST(NameFolding, TheOrdinalEntriesFoldInPlace)
{
    ansi_page page(1252);
    char text[] = "caf\xE9";
    EXPECT_EQ(os_fold_to_upper(text, 4), 0);
    EXPECT_STREQ(text, "CAF\xC9");
    EXPECT_EQ(os_fold_to_lower(text, 2), 0);
    EXPECT_STREQ(text, "caF\xC9");
    EXPECT_EQ(os_fold_to_upper(text, 0), 0);
    EXPECT_STREQ(text, "caF\xC9");
}

TEST(NameFolding, OtherSingleBytePagesFoldOnlyIntoWhatThePageHolds)
{
    struct {
        int page;
        std::string text, upper, lower;
    } cases[] = {
        {1251, "\xE0\xB8z", "\xC0\xA8Z", "\xE0\xB8z"},     // а ё -> А Ё
        {1251, "\xC0\xA8Z", "\xC0\xA8Z", "\xE0\xB8z"},
        {437, "\x82\x81\xE1", "\x90\x9A\xE1", "\x82\x81\xE1"},   // é ü ß: ß stays, Ü is 0x9A
        {437, "\x90", "\x90", "\x82"},
        {437, "\xE6", "\xE6", "\xE6"},                     // µ: its upper form, Μ, is not in the page
        {1253, "\xE1\xF2", "\xC1\xD3", "\xE1\xF2"},        // α ς -> Α Σ
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.page);
        ansi_page page(c.page);
        EXPECT_EQ(folded(c.text, true), c.upper);
        EXPECT_EQ(folded(c.text, false), c.lower);
    }
}

TEST(NameFolding, MultiByteTextsFoldWholeOrOnlyTheirAsciiLetters)
{
    ansi_page page(932);
    // Fullwidth ａ (82 81) folds to Ａ (82 60), Greek α (83 BF) to Α (83 9F).
    EXPECT_EQ(folded("a\x82\x81\x83\xBF", true), "A\x82\x60\x83\x9F");
    EXPECT_EQ(folded("A\x82\x60\x83\x9F", false), "a\x82\x81\x83\xBF");
    // A lead byte without its trail does not come back whole: ASCII only.
    EXPECT_EQ(folded("ab\x82", true), "AB\x82");
    // Longer than the stack buffer.
    std::string lengthy(700, 'q');
    lengthy += "\x82\x81";
    EXPECT_EQ(folded(lengthy, true), std::string(700, 'Q') + "\x82\x60");
}

TEST(UnicodeCaseTable, SimpleMappingsOfItsVersion)
{
    EXPECT_STREQ(unicode_case_version, "14.0.0");
    struct {
        char16_t unit, upper, lower;
    } cases[] = {
        {u'a', u'A', u'a'},
        {0x00E9, 0x00C9, 0x00E9},
        {0x00DF, 0x00DF, 0x00DF},   // ß has no simple upper case
        {0x0130, 0x0130, u'i'},     // İ lowers to i alone
        {0x017F, u'S', 0x017F},     // ſ
        {0x01C5, 0x01C4, 0x01C6},   // the title-case digraph
        {0x1E9E, 0x1E9E, 0x00DF},
        {0xA7AE, 0xA7AE, 0x026A},   // a distance beyond 16 bits signed
        {0x212A, 0x212A, u'k'},     // the Kelvin sign
        {0xFFFF, 0xFFFF, 0xFFFF},
        {0xD800, 0xD800, 0xD800},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(int(c.unit));
        EXPECT_EQ(unicode_simple_upper(c.unit), c.upper);
        EXPECT_EQ(unicode_simple_lower(c.unit), c.lower);
    }
}
