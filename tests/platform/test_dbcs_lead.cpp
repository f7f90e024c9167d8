// The lead-byte service: none by default, then the tables of the four
// double-byte code pages.
#include <gtest/gtest.h>
#include "platform/dbcs_lead.h"

namespace {

// Puts the page back at the end of a test; the test of the default expects page 0, whatever ran
// before it in the process.
struct restore_code_page {
    int saved = plat_dbcs_code_page();
    ~restore_code_page() { plat_dbcs_set_code_page(saved); }
};

// The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
int lead_count()
{
    int n = 0;
    for (int b = 0; b < 256; ++b)
        n += plat_dbcs_is_lead_byte(static_cast<uint8_t>(b));
    return n;
}

} // namespace

TEST(DbcsLead, NoCodePageByDefaultMeansNoLeadBytes)
{
    EXPECT_EQ(plat_dbcs_code_page(), 0);
    EXPECT_EQ(lead_count(), 0);
}

TEST(DbcsLead, TablesOfTheFourCodePages)
{
    restore_code_page restore;
    // The rows probe range edges: for 932 the leads 81, 9F, E0 and FC are the ends of its two
    // ranges, and 80, A0, DF and FD lie just outside.
    struct { int code_page; uint8_t lead[4]; uint8_t not_lead[4]; } cases[] = {
        {932, {0x81, 0x9F, 0xE0, 0xFC}, {0x80, 0xA0, 0xDF, 0xFD}},
        {936, {0x81, 0xA1, 0xB0, 0xFE}, {0x80, 0x7F, 0x40, 0xFF}},
        {949, {0x81, 0xA1, 0xC8, 0xFE}, {0x80, 0x7F, 0x20, 0xFF}},
        {950, {0x81, 0xA4, 0xF9, 0xFE}, {0x80, 0x7F, 0x00, 0xFF}},
    };
    for (auto c : cases) {
        ASSERT_TRUE(plat_dbcs_set_code_page(c.code_page));
        EXPECT_EQ(plat_dbcs_code_page(), c.code_page);
        for (uint8_t b : c.lead)
            EXPECT_TRUE(plat_dbcs_is_lead_byte(b)) << c.code_page << " " << int(b);
        for (uint8_t b : c.not_lead)
            EXPECT_FALSE(plat_dbcs_is_lead_byte(b)) << c.code_page << " " << int(b);
        for (int b = 0; b < 0x80; ++b)
            EXPECT_FALSE(plat_dbcs_is_lead_byte(static_cast<uint8_t>(b)));
    }
    ASSERT_TRUE(plat_dbcs_set_code_page(932));
    // 0x9F - 0x81 + 1 is 31 and 0xFC - 0xE0 + 1 is 29, so 60 lead bytes in all.
    EXPECT_EQ(lead_count(), 0x1F + 0x1D);   // 81-9F and E0-FC
}

TEST(DbcsLead, UnknownCodePagesAreRefusedAndZeroClears)
{
    restore_code_page restore;
    ASSERT_TRUE(plat_dbcs_set_code_page(936));
    EXPECT_FALSE(plat_dbcs_set_code_page(1252));
    EXPECT_FALSE(plat_dbcs_set_code_page(-1));
    // A refused page leaves the earlier setting in force.
    EXPECT_EQ(plat_dbcs_code_page(), 936);
    EXPECT_TRUE(plat_dbcs_set_code_page(0));
    EXPECT_EQ(lead_count(), 0);
}
