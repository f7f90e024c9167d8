// The double-byte locale sample: the row of each configured double-byte
// code page and that page's ideographic space; nothing without one.
#include <gtest/gtest.h>
#include "os/dbcs_sample.h"
#include "platform/code_pages.h"
#include "platform/dbcs_lead.h"

TEST(DbcsSample, EachCodePageGivesItsRowAndItsIdeographicSpace)
{
    const struct {
        int code_page;
        int row;
        uint8_t space[2];
    } cases[] = {
        {932, 1, {0x81, 0x40}}, {950, 3, {0xA1, 0x40}}, {936, 5, {0xA1, 0xA1}}, {949, 6, {0xA1, 0xA1}},
    };
    int oem = plat_oem_code_page();
    for (const auto& c : cases) {
        ASSERT_TRUE(plat_dbcs_set_code_page(c.code_page));
        uint8_t out[2] = {' ', ' '};
        EXPECT_EQ(os_dbcs_sample_class(out), c.row) << c.code_page;
        EXPECT_EQ(out[0], c.space[0]) << c.code_page;
        EXPECT_EQ(out[1], c.space[1]) << c.code_page;
        EXPECT_EQ(plat_oem_code_page(), oem) << "the page is named, not taken from the OEM setting";
    }
    ASSERT_TRUE(plat_dbcs_set_code_page(0));
    uint8_t out[2] = {' ', ' '};
    EXPECT_EQ(os_dbcs_sample_class(out), 0);
    EXPECT_EQ(out[0], ' ');
    EXPECT_EQ(out[1], ' ');
}
