// One character in a code page named by number, through iconv.
#include <gtest/gtest.h>
#include "platform/code_pages.h"

// Checks that the encoder returns the number of bytes written, 2 for U+3000 in page 932, and 0
// when page, character or room is lacking. The count, not the byte, tells failure: a real '?'
// gives 1.
TEST(CodePageEncodeChar, OneCharacterInANamedCodePage)
{
    uint8_t out[4] = {};
    EXPECT_EQ(plat_code_page_encode_char(932, 0x3000, out, sizeof out), 2u);
    EXPECT_EQ(out[0], 0x81);
    EXPECT_EQ(plat_code_page_encode_char(1252, 'A', out, sizeof out), 1u);
    EXPECT_EQ(out[0], 'A');
    EXPECT_EQ(plat_code_page_encode_char(1252, '?', out, sizeof out), 1u) << "a real '?' is no failure";
    EXPECT_EQ(plat_code_page_encode_char(1252, 0x3000, out, sizeof out), 0u) << "the page lacks it";
    EXPECT_EQ(plat_code_page_encode_char(932, 0x3000, out, 1), 0u) << "the form does not fit";
    EXPECT_EQ(plat_code_page_encode_char(99999, 'A', out, sizeof out), 0u) << "no such page";
}
