// Code-set conversions, the multi-byte and UTF-16 conversions with their
// short targets, and UTF-16 case mapping.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "os/os_startup.h"
#include "os/text_conversions.h"

namespace {

// Pins the code pages to 1252 and 437 and the character set to ANSI.
class TextConversions : public ::testing::Test {
protected:
    // The pages and the character set are process-wide, so the old values are kept in the fixture
    // and put back by TearDown; without that, the order of the tests would change their results.
    void SetUp() override
    {
        ansi_ = plat_ansi_code_page();
        oem_ = plat_oem_code_page();
        ASSERT_TRUE(plat_ansi_set_code_page(1252));
        ASSERT_TRUE(plat_oem_set_code_page(437));
        // The call hands back the setting it replaces, so this one statement both pins the
        // character set and saves the old one.
        charset_ = os_charset_set(os_charset_ansi);
    }
    void TearDown() override
    {
        plat_ansi_set_code_page(ansi_);
        plat_oem_set_code_page(oem_);
        os_charset_set(charset_);
    }
    int ansi_ = 0, oem_ = 0;
    uint32_t charset_ = 0;
};

// The length is passed on explicitly because UTF-16 text is full of zero bytes, at which a plain C
// string comparison would stop.
std::string bytes(const uint8_t* data, uint32_t length) { return std::string(reinterpret_cast<const char*>(data), length); }

} // namespace

// A refused pair answers 3 and changes neither the bytes nor the length. That covers a set
// converted to itself, such as 1 to 1, and codes outside 0, 1, 3 and 5, such as 2, 4 and -1.
TEST_F(TextConversions, PairsThatAreNoConversionLeaveTheTarget)
{
    const struct {
        int from, to;
    } refused[] = {{1, 1}, {0, 0}, {3, 3}, {5, 5}, {2, 0}, {0, 2}, {1, 4}, {-1, 1}};
    for (const auto& p : refused) {
        uint8_t target[8];
        // The fill byte occurs in none of the results expected here, so a target that was written
        // to shows at once.
        memset(target, 0xAA, sizeof target);
        uint32_t length = sizeof target;
        EXPECT_EQ(os_codeset_convert("a\0b\0", 4, p.from, target, &length, p.to), 3) << p.from << "->" << p.to;
        EXPECT_EQ(length, sizeof target);
        EXPECT_EQ(target[0], 0xAA);
    }
}

TEST_F(TextConversions, CodeSetsConvert)
{
    // As the rows show, 0 is UTF-8, 1 is UTF-16 with the low byte first, 3 is the ANSI page (1252
    // here) and 5 the OEM page (437 here). U+00E9 is therefore C3 A9, E9 00, E9 and 82 in turn. A
    // character the target page lacks becomes a question mark, and the call still answers 0.
    const struct {
        const char* source;
        uint32_t length;
        int from, to;
        const char* expected;
        // Both lengths are spelled out because the strings hold zero bytes, so strlen would be
        // wrong for the UTF-16 rows.
        uint32_t expected_length;
    } cases[] = {
        {"\xC3\xA9", 2, 0, 1, "\xE9\x00", 2},
        {"\xE9\x00\xAC\x20", 4, 1, 0, "\xC3\xA9\xE2\x82\xAC", 5},
        {"\xE9\x00\xAC\x20", 4, 1, 3, "\xE9\x80", 2},
        {"\xE9\x00\xAC\x20", 4, 1, 5, "\x82?", 2},
        {"\xE9\x00\x41", 3, 1, 3, "\xE9", 1},               // an odd last byte is not a character
        {"Caf\xE9 \xFC", 6, 3, 5, "Caf\x82 \x81", 6},
        {"Caf\x82 \x81", 6, 5, 3, "Caf\xE9 \xFC", 6},
        {"\x80", 1, 3, 5, "?", 1},                          // the euro sign has no place in 437
        {"\xC3\xA9", 2, 0, 5, "\x82", 1},
        {"\x82", 1, 5, 0, "\xC3\xA9", 2},
        {"\xE9", 1, 3, 1, "\xE9\x00", 2},
        {"\xFF\x41", 2, 0, 1, "\xFD\xFF\x41\x00", 4},       // malformed UTF-8 is U+FFFD
    };
    for (const auto& c : cases) {
        uint8_t target[16];
        memset(target, 0xAA, sizeof target);
        uint32_t length = sizeof target;
        SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to) + " " + c.source);
        ASSERT_EQ(os_codeset_convert(c.source, c.length, c.from, target, &length, c.to), 0);
        EXPECT_EQ(length, c.expected_length);
        EXPECT_EQ(bytes(target, length), std::string(c.expected, c.expected_length));
        // The byte after the result still has the fill: no terminator is added. The longest result
        // is 5 bytes, so the index stays inside the 16 byte target.
        EXPECT_EQ(target[length], 0xAA);
    }
}

// Unlike the UTF-16 calls tested below, this conversion does not cut. It answers 1, writes nothing
// and replaces the length with the bytes needed: two characters at two bytes each give 4.
TEST_F(TextConversions, ACodeSetTargetTooSmallIsNotDone)
{
    uint8_t target[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    uint32_t length = 1;
    EXPECT_EQ(os_codeset_convert("ab", 2, 3, target, &length, 1), 1);
    EXPECT_EQ(length, 4u) << "the length needed";
    EXPECT_EQ(target[0], 0xAA);
    // A null target with length 0 is a request to measure: the answer is 0, not 1, with the same
    // length of 4.
    length = 0;
    EXPECT_EQ(os_codeset_convert("ab", 2, 3, nullptr, &length, 1), 0);
    EXPECT_EQ(length, 4u);
}

// The length reported counts whole UTF-16 units, not bytes. A 3 byte target takes 61 00 62, so the
// second unit is half there and the count is 1.
TEST_F(TextConversions, MultiByteToUtf16CutsAShortTarget)
{
    uint8_t target[8];
    memset(target, 0xAA, sizeof target);
    // Starts from a value no conversion here gives, so a length that was never stored cannot pass
    // for a result.
    uint32_t length = 99;
    EXPECT_EQ(os_mb_to_utf16("ab", 2, 1208, target, 3, nullptr, &length), 0);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(bytes(target, 4), std::string("a\0b\xAA", 4)) << "three bytes copied";

    memset(target, 0xAA, sizeof target);
    // Four source bytes make three characters, as C3 A9 is one character in 1208. Hence 3 units,
    // which take 6 bytes in the full conversion below.
    EXPECT_EQ(os_mb_to_utf16("ab\xC3\xA9", 4, 1208, target, 0, nullptr, &length), 0);
    EXPECT_EQ(length, 3u) << "length 0 only measures";
    EXPECT_EQ(target[0], 0xAA);

    EXPECT_EQ(os_mb_to_utf16("ab\xC3\xA9", 4, 1208, target, sizeof target, nullptr, &length), 0);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(bytes(target, 6), std::string("a\0b\0\xE9\0", 6));

    length = 99;
    EXPECT_EQ(os_mb_to_utf16("", 0, 1208, target, sizeof target, nullptr, &length), 0);
    EXPECT_EQ(length, 0u);
}

// In the third row the number 1252 is passed while the character set is OEM, and 82 still becomes
// U+00E9: page 437 was used. In the last row 1208 overrides the OEM setting.
TEST_F(TextConversions, TheCurrentCharacterSetChoosesThePage)
{
    const struct {
        uint32_t charset, ccsid;
        const char* source;
    } cases[] = {
        {os_charset_ansi, 1252, "\xE9"},
        {os_charset_ansi, 0, "\xE9"},
        {os_charset_oem, 1252, "\x82"},   // only 1208 names a code set; any other follows the character set
        {os_charset_oem, 1208, "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        os_charset_set(c.charset);
        uint8_t target[4] = {};
        uint32_t length = 0;
        ASSERT_EQ(os_mb_to_utf16(c.source, uint32_t(strlen(c.source)), c.ccsid, target, sizeof target, nullptr, &length),
                  0);
        EXPECT_EQ(length, 1u) << c.charset << " " << c.ccsid;
        EXPECT_EQ(target[0], 0xE9);
        EXPECT_EQ(target[1], 0x00);

        // The way back must give the source again under the same setting. In this direction the
        // length counts bytes, so the 1208 row ends with 2 where it was 1 before.
        uint8_t back[4] = {};
        ASSERT_EQ(os_utf16_to_mb(target, 2, c.ccsid, back, sizeof back, nullptr, &length), 0);
        EXPECT_EQ(bytes(back, length), c.source);
    }
}

TEST_F(TextConversions, Utf16ToMultiByteUsesTheDefaultCharacterOnlyForACodePage)
{
    const char16_t text[] = u"a\u20AC?\U0001F600b";
    // Leaves out the two byte terminator: the text is six units, since the last symbol takes a
    // surrogate pair, so 14 - 2 = 12 bytes.
    const uint32_t text_bytes = sizeof text - 2;
    const struct {
        uint32_t ccsid;
        const char* fill;
        // With "#" as the fill, 437 gives a#?#b: the source's own question mark is kept, and the
        // surrogate pair costs one fill character, not two. The 1208 literal is split before b
        // because b is a hex digit and would be read as part of the escape.
        const char* expected;
    } cases[] = {
        {1252, nullptr, "a\x80??b"},
        {437, nullptr, "a???b"},
        {437, "#", "a#?#b"},
        {1208, "#", "a\xE2\x82\xAC?\xF0\x9F\x98\x80" "b"},
    };
    for (const auto& c : cases) {
        // The page follows the character set for each number but 1208, so the 437 rows need the
        // OEM setting to reach their page.
        os_charset_set(c.ccsid == 437 ? os_charset_oem : os_charset_ansi);
        uint8_t target[16];
        memset(target, 0xAA, sizeof target);
        uint32_t length = 0;
        ASSERT_EQ(os_utf16_to_mb(text, text_bytes, c.ccsid, target, sizeof target, c.fill, &length), 0);
        EXPECT_EQ(bytes(target, length), c.expected) << c.ccsid << " " << (c.fill ? c.fill : "-");
    }
}

// Each character takes three bytes in 1208, so the full length is 6. A 4 byte target is cut inside
// the second character, after E6, and the length counts the bytes copied, with no regard to whole
// characters.
TEST_F(TextConversions, Utf16ToMultiByteCutsAShortTargetAndMeasures)
{
    const char16_t text[] = u"\u4E2D\u6587";
    uint8_t target[8];
    memset(target, 0xAA, sizeof target);
    uint32_t length = 0;
    EXPECT_EQ(os_utf16_to_mb(text, 4, 1208, target, 0, nullptr, &length), 0);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(target[0], 0xAA);
    EXPECT_EQ(os_utf16_to_mb(text, 4, 1208, target, 4, nullptr, &length), 0);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(bytes(target, 5), "\xE4\xB8\xAD\xE6\xAA");
    EXPECT_EQ(os_utf16_to_mb(text, 0, 1208, target, 4, nullptr, &length), 0);
    EXPECT_EQ(length, 0u);
}

// Only mappings from one unit to one unit are made. U+00DF stays, because its upper case is two
// letters, and surrogate halves stay as they are. A mapping may leave the Latin-1 range, as 00FF
// to 0178 does.
TEST(Utf16Case, SimpleMappingsOfBmpUnits)
{
    const struct {
        char16_t unit;
        int upper;
        char16_t expected;
    } cases[] = {
        {u'a', 1, u'A'},       {u'A', 0, u'a'},       {0x00FF, 1, 0x0178}, {0x0178, 0, 0x00FF},
        {0x00DF, 1, 0x00DF},   {0x03C3, 1, 0x03A3},   {0x0430, 1, 0x0410}, {u'1', 1, u'1'},
        {0xD83D, 1, 0xD83D},   {0xDE00, 0, 0xDE00},   {0x0130, 0, 0x0069}, {0xFF41, 1, 0xFF21},
    };
    for (const auto& c : cases) {
        // The function works on bytes with the low one first, so the unit is split and joined by
        // hand, whatever the byte order of the machine.
        uint8_t buffer[2] = {uint8_t(c.unit), uint8_t(c.unit >> 8)};
        os_utf16_case(buffer, 2, c.upper);
        EXPECT_EQ(char16_t(buffer[0] | buffer[1] << 8), c.expected) << std::hex << unsigned(c.unit);
    }
}

// The length is in bytes. Of 3 bytes only the first two form a unit, so just the a is changed;
// length 0 changes nothing.
TEST(Utf16Case, OnlyWholeUnitsWithinTheLengthChange)
{
    uint8_t buffer[] = {'a', 0, 'b', 0, 'c', 0};
    os_utf16_case(buffer, 0, 1);
    EXPECT_EQ(buffer[0], 'a');
    os_utf16_case(buffer, 3, 1);
    EXPECT_EQ(buffer[0], 'A');
    EXPECT_EQ(buffer[2], 'b') << "a half unit is left";
    EXPECT_EQ(buffer[4], 'c');
}
