// The code-page converter: UTF-8, UTF-16LE and the ANSI and OEM settings.
#include <gtest/gtest.h>
#include <string>
#include "platform/code_pages.h"

namespace {

using bytes = std::string;

// What convert() hands back: the converter's answer and the bytes it wrote, which stay empty when
// measuring already failed.
struct converted {
    int answer;
    bytes out;
};

// Converts in two calls, as a caller would: the first has no target and capacity 0 and yields the
// size, the second writes into a buffer of exactly that size. A size measured too small would
// therefore show up as a failed answer.
converted convert(const bytes& in, int from, int to)
{
    uint32_t n = 0;
    int answer = os_codepage_convert(in.data(), uint32_t(in.size()), from, nullptr, &n, to);
    if (answer != os_convert_ok)
        return {answer, {}};
    // The filler makes a byte that was counted but never written stand out in the comparison.
    bytes out(n, '\xAA');
    // A capacity of 0 would only measure again, so an empty result still gets one byte of room and
    // the second call is a real conversion.
    uint32_t capacity = n ? n : 1;
    if (n == 0)
        out.assign(1, '\xAA');
    answer = os_codepage_convert(in.data(), uint32_t(in.size()), from, out.data(), &capacity, to);
    // The call has replaced the capacity with the length of the result; for empty input this cuts
    // the one filler byte away.
    out.resize(capacity);
    return {answer, out};
}

// Keeps the settings of one test from the next.
struct code_page_scope {
    // The settings are read when the object is built, so it has to be declared before a test
    // changes a page.
    int ansi = plat_ansi_code_page(), oem = plat_oem_code_page();
    ~code_page_scope()
    {
        plat_ansi_set_code_page(ansi);
        plat_oem_set_code_page(oem);
    }
};

} // namespace

TEST(CodePages, TheSettingsDefaultTo1252And437AndRefuseAPageIconvLacks)
{
    code_page_scope keep;
    EXPECT_EQ(plat_ansi_code_page(), 1252);
    EXPECT_EQ(plat_oem_code_page(), 437);
    EXPECT_FALSE(plat_ansi_set_code_page(99999));
    EXPECT_FALSE(plat_oem_set_code_page(0));
    EXPECT_EQ(plat_ansi_code_page(), 1252);
    // The new page takes effect at the next conversion: D0 96 is U+0416, which page 1251 holds at
    // C6.
    EXPECT_TRUE(plat_ansi_set_code_page(1251));
    EXPECT_EQ(convert("\xD0\x96", os_encoding_utf8, os_encoding_ansi).out, "\xC6");   // Cyrillic Zhe
}

TEST(CodePages, CharactersConvertBetweenEveryPair)
{
    code_page_scope keep;
    // The character beyond the BMP is U+1F600. Less 0x10000 that leaves 0xF600, whose upper ten
    // bits 0x3D give D83D and lower ten bits 0x200 give DE00; low byte first, this is 3D D8 00 DE.
    // Strings with a zero byte need the explicit length, or they would end there.
    struct {
        const char* name;
        bytes in;
        int from, to;
        bytes out;
    } cases[] = {
        {"e acute to UTF-16", "\xC3\xA9", os_encoding_utf8, os_encoding_utf16, bytes("\xE9\x00", 2)},
        {"e acute to ANSI", "\xC3\xA9", os_encoding_utf8, os_encoding_ansi, "\xE9"},
        {"e acute to OEM 437", "\xC3\xA9", os_encoding_utf8, os_encoding_oem, "\x82"},
        {"OEM to ANSI", "\x82", os_encoding_oem, os_encoding_ansi, "\xE9"},
        {"euro from ANSI", "\x80", os_encoding_ansi, os_encoding_utf8, "\xE2\x82\xAC"},
        {"a character beyond the BMP", "\xF0\x9F\x98\x80", os_encoding_utf8, os_encoding_utf16,
         bytes("\x3D\xD8\x00\xDE", 4)},
        {"and back", bytes("\x3D\xD8\x00\xDE", 4), os_encoding_utf16, os_encoding_utf8, "\xF0\x9F\x98\x80"},
        {"empty", "", os_encoding_utf8, os_encoding_ansi, ""},
        {"NUL is kept", bytes("a\0b", 3), os_encoding_utf8, os_encoding_oem, bytes("a\0b", 3)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        converted r = convert(c.in, c.from, c.to);
        EXPECT_EQ(r.answer, os_convert_ok);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(CodePages, UnmappableIsAQuestionMarkAndMalformedUtfIsTheReplacementCharacter)
{
    code_page_scope keep;
    const bytes fffd = "\xEF\xBF\xBD";
    // The number of replacement characters follows how far a sequence was valid. E2 82 is a proper
    // start of a three-byte form, so the cut form gives one; in ED A0 80 the A0 may not follow ED,
    // so each of the three bytes gives its own. The literals are split, as in "a\x81" "b", because
    // a hex escape would swallow the b as another digit.
    struct {
        const char* name;
        bytes in;
        int from, to;
        bytes out;
    } cases[] = {
        {"euro has no OEM 437 form", "\xE2\x82\xAC", os_encoding_utf8, os_encoding_oem, "?"},
        {"CJK has no ANSI form", "x\xE4\xB8\xAD" "y", os_encoding_utf8, os_encoding_ansi, "x?y"},
        {"a byte 1252 leaves undefined", "a\x81" "b", os_encoding_ansi, os_encoding_utf8, "a?b"},
        {"a lead byte without its follower", "a\xC3", os_encoding_utf8, os_encoding_utf8, "a" + fffd},
        {"a stray continuation", "\x80" "a", os_encoding_utf8, os_encoding_utf8, fffd + "a"},
        {"an overlong form", "\xC0\x80", os_encoding_utf8, os_encoding_utf8, fffd + fffd},
        {"an encoded surrogate", "\xED\xA0\x80", os_encoding_utf8, os_encoding_utf8, fffd + fffd + fffd},
        {"past U+10FFFF", "\xF4\x90\x80\x80", os_encoding_utf8, os_encoding_utf8, fffd + fffd + fffd + fffd},
        {"a cut three-byte form", "\xE2\x82" "a", os_encoding_utf8, os_encoding_utf8, fffd + "a"},
        {"a lone UTF-16 surrogate", bytes("\x00\xD8" "a\x00", 4), os_encoding_utf16, os_encoding_utf8, fffd + "a"},
        {"an odd UTF-16 byte", bytes("a\x00" "b", 3), os_encoding_utf16, os_encoding_utf8, "a" + fffd},
        {"malformed UTF to ANSI", "\xC3", os_encoding_utf8, os_encoding_ansi, "?"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        converted r = convert(c.in, c.from, c.to);
        EXPECT_EQ(r.answer, os_convert_ok);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(CodePages, ADoubleByteOemPageTakesTwoBytesACharacter)
{
    code_page_scope keep;
    // The rest of the test depends on this page, hence the assertion.
    ASSERT_TRUE(plat_oem_set_code_page(932));
    converted r = convert("\xE3\x81\x82" "A", os_encoding_utf8, os_encoding_oem);   // hiragana a, then A
    EXPECT_EQ(r.out, "\x82\xA0" "A");
    EXPECT_EQ(convert("\x82\xA0", os_encoding_oem, os_encoding_utf8).out, "\xE3\x81\x82");
    EXPECT_EQ(convert("\x82", os_encoding_oem, os_encoding_utf8).out, "?");   // a lead byte alone
}

TEST(CodePages, ACapacityOfZeroMeasuresAndASmallOneWritesNothing)
{
    char target[4] = {'x', 'x', 'x', 'x'};
    uint32_t n = 0;
    // Two e acutes are four bytes in UTF-8 and two units, again four bytes, in UTF-16. Capacity 0
    // measures even though a target is given.
    EXPECT_EQ(os_codepage_convert("\xC3\xA9\xC3\xA9", 4, os_encoding_utf8, target, &n, os_encoding_utf16), 0);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(bytes(target, 4), "xxxx");
    // Each call overwrites n with the size needed, so it is set anew. Three bytes would hold one
    // whole character, yet nothing is written.
    n = 3;
    EXPECT_EQ(os_codepage_convert("\xC3\xA9\xC3\xA9", 4, os_encoding_utf8, target, &n, os_encoding_utf16),
              os_convert_too_small);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(bytes(target, 4), "xxxx");
    n = 4;
    // Encoding numbers 2 and 4 are refused, one as the source and one as the target.
    EXPECT_EQ(os_codepage_convert("ab", 2, 2, target, &n, os_encoding_utf8), os_convert_unsupported);
    EXPECT_EQ(os_codepage_convert("ab", 2, os_encoding_utf8, target, &n, 4), os_convert_unsupported);
}
