// Name folding: ASCII and Windows-1252 letters fold, nothing else moves.
#include <gtest/gtest.h>
#include <string>
#include "os/name_folding.h"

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
