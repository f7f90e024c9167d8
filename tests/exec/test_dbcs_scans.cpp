// The double-byte scans of generated code, with the double-byte code page
// set to 932 and to none, the code-page kind on and off, and programs with
// and without a double-byte space of their own.
#include <gtest/gtest.h>
#include <string.h>
#include "exec/dbcs_scans.h"
#include "platform/dbcs_lead.h"
#include "tests/support/gen_frame.h"

namespace {

const gen_program_record* program_with_own_space = nullptr;

bool own_space_for_marked_program(const gen_program_record* p) { return p == program_with_own_space; }

// Restores the settings, the code page and the program query after each test.
class DbcsScans : public ::testing::Test {
  protected:
    void SetUp() override
    {
        saved_ = dbcs_settings_record;
        saved_code_page_ = plat_dbcs_code_page();
        frame_.set_dbcs_space(0x81, 0x40);   // the Shift-JIS ideographic space
    }
    void TearDown() override
    {
        dbcs_settings_record = saved_;
        plat_dbcs_set_code_page(saved_code_page_);
        dbcs_set_own_space_query(nullptr);
        program_with_own_space = nullptr;
    }

    void double_byte_932(bool kind_on)
    {
        ASSERT_TRUE(plat_dbcs_set_code_page(932));
        dbcs_settings_record.code_page_kind = kind_on ? dbcs_kind_double : 0;
    }

    void give_program_own_space()
    {
        program_with_own_space = &frame_.program;
        dbcs_set_own_space_query(own_space_for_marked_program);
    }

    struct answer {
        int32_t result;
        int32_t flag;
    };

    answer char_test(const char* bytes, int32_t remaining)
    {
        int32_t flag = -7;
        const dbcs_char_query q{reinterpret_cast<const uint8_t*>(bytes), remaining, &flag, &frame_.frame};
        return {dbcs_char_test(&q), flag};
    }

    static const uint8_t* u(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

    test_gen_frame frame_;
    dbcs_settings saved_{};
    int saved_code_page_ = 0;
};

} // namespace

TEST_F(DbcsScans, SettingsAreOffByDefault)
{
    const dbcs_settings zero{};
    EXPECT_EQ(memcmp(&saved_, &zero, sizeof zero), 0);
    EXPECT_FALSE(dbcs_program_has_own_space(&frame_.program));
}

TEST_F(DbcsScans, CharTestAnswersByPairKind)
{
    struct { const char* bytes; int32_t remaining; bool kind_on; int32_t result; int32_t flag; } cases[] = {
        {"\x88\x9F", 2, true, 1, 0},     // a Shift-JIS character
        {"\x88\x9F", 2, false, 0, -7},   // the code-page kind is off: a single byte
        {"\x88\x9F", 1, true, 0, -7},    // no room for a pair
        {"  ", 2, true, 1, 1},           // two single-byte spaces
        {"  ", 2, false, 1, 1},
        {"\0\0", 2, false, 1, 0},
        {"\xFF\xFF", 2, false, 1, 0},
        {"AB", 2, true, 0, -7},
        {"\xA5\x40", 2, true, 0, -7},    // single-byte katakana: not a lead byte in 932
        {"\x81\x40", 2, false, 0, -7},   // the table's space, but the program has no space of its own
    };
    for (auto c : cases) {
        double_byte_932(c.kind_on);
        const answer a = char_test(c.bytes, c.remaining);
        EXPECT_EQ(a.result, c.result) << c.bytes << " kind " << c.kind_on;
        EXPECT_EQ(a.flag, c.flag) << c.bytes << " kind " << c.kind_on;
    }
}

TEST_F(DbcsScans, CharTestWithoutACodePageSeesNoCharacters)
{
    ASSERT_TRUE(plat_dbcs_set_code_page(0));
    dbcs_settings_record.code_page_kind = dbcs_kind_double;
    EXPECT_EQ(char_test("\x88\x9F", 2).result, 0);
    EXPECT_EQ(char_test("  ", 2).flag, 1);
}

TEST_F(DbcsScans, CharTestForAProgramWithItsOwnSpace)
{
    give_program_own_space();
    double_byte_932(false);
    // Its own space is one double-byte character; two single spaces are not.
    answer a = char_test("\x81\x40", 2);
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.flag, 0);
    a = char_test("  ", 2);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.flag, -7);
    EXPECT_EQ(char_test("\0\0", 2).result, 1);
}

TEST_F(DbcsScans, EbcdicNarrowScan)
{
    struct { const char* text; int32_t length; int32_t count; } cases[] = {
        {"\x40\x40\x41\x41\x7F\xFE", 6, 6},
        {"\x40\x40\x80\x41\x41\x41", 6, 2},   // stops at 80 xx
        {"\x41\x41\x41", 3, 0},               // odd length
        {"\x41\xFF\x41\x41", 4, 0},           // second byte above FE
        {"\x40\x41", 2, 0},                   // 40 is not a first byte of a character
        {"", 0, 0},
    };
    for (auto c : cases)
        EXPECT_EQ(ebcdic_dbcs_scan_narrow(u(c.text), c.length), c.count) << "length " << c.length;
}

TEST_F(DbcsScans, EbcdicWideScanTakesFirstBytesUpToFE)
{
    EXPECT_EQ(ebcdic_dbcs_scan(u("\x80\x41\xFE\xFE\x40\x40"), 6), 6);
    EXPECT_EQ(ebcdic_dbcs_scan(u("\x41\x41\xFF\x41"), 4), 2);
    EXPECT_EQ(ebcdic_dbcs_scan(u("\x41\x41\x41"), 3), 0);
}

TEST_F(DbcsScans, ClassLengthCountsSpacesCharactersAndNationalBytes)
{
    const char* text = "  \x88\x9F\xE0\x40" "A";
    dbcs_settings_record.code_page_kind = dbcs_kind_double;
    ASSERT_TRUE(plat_dbcs_set_code_page(0));
    EXPECT_EQ(dbcs_class_length(u(text), 7), 2) << "no code page: only the spaces";
    ASSERT_TRUE(plat_dbcs_set_code_page(932));
    EXPECT_EQ(dbcs_class_length(u(text), 7), 6);
    EXPECT_EQ(dbcs_class_length(u(text), 5), 4) << "a lead byte without its second byte stops";
    dbcs_settings_record.double_byte_space = 1;
    EXPECT_EQ(dbcs_class_length(u(text), 7), 0) << "single spaces no longer count";

    dbcs_settings_record.double_byte_space = 0;
    const char* national = " \xC4\xE9" "a";
    ASSERT_TRUE(plat_dbcs_set_code_page(0));
    EXPECT_EQ(dbcs_class_length(u(national), 4), 1);
    dbcs_settings_record.national_printable = 1;
    EXPECT_EQ(dbcs_class_length(u(national), 4), 3);
}

TEST_F(DbcsScans, MixedScanNeedsTheDoubleByteKind)
{
    const char* text = " \x88\x9F \x82\xA0" "B";
    ASSERT_TRUE(plat_dbcs_set_code_page(932));
    EXPECT_EQ(dbcs_mixed_scan(u(text), 7), 1);
    dbcs_settings_record.code_page_kind = dbcs_kind_double;
    EXPECT_EQ(dbcs_mixed_scan(u(text), 7), 6);
    ASSERT_TRUE(plat_dbcs_set_code_page(0));
    EXPECT_EQ(dbcs_mixed_scan(u(text), 7), 1) << "no code page configured";
    dbcs_settings_record.double_byte_space = 1;
    EXPECT_EQ(dbcs_mixed_scan(u(text), 7), 0);
}

TEST_F(DbcsScans, EucScanTakesPairsAndTheProgramsSpaces)
{
    char* fp = frame_.fp();
    const char* text = " \xB0\xA1\xFE\xFE\xB0\xA0";
    EXPECT_EQ(dbcs_scan_kind2(u(text), 7, fp), 5) << "stops at a second byte below A1";
    EXPECT_EQ(dbcs_scan_kind2(u("\xAF\xA1"), 2, fp), 0);
    EXPECT_EQ(dbcs_scan_kind2(u("\xB0"), 1, fp), 0);

    // With the double-byte-space setting the space is the program's pair.
    dbcs_settings_record.double_byte_space = 1;
    EXPECT_EQ(dbcs_scan_kind2(u(text), 7, fp), 0);
    EXPECT_EQ(dbcs_scan_kind2(u("\x81\x40\xB0\xA1 "), 5, fp), 4);
}

TEST_F(DbcsScans, ShiftJisScanWithItsExclusions)
{
    char* fp = frame_.fp();
    double_byte_932(true);
    struct { const char* text; int32_t length; int32_t count; } cases[] = {
        {" \x88\x9F\xE0\x40\xFC\xFC", 7, 7},
        {"\x81\x40", 2, 0},        // 81 is a lead byte of 932 but outside the scan's first bytes
        {"\xEE\xEC\xEE\xED", 4, 2},  // EE followed by a byte above EC is refused
        {"\xFA\x5C\xFA\x5B", 4, 2},  // FA followed by a byte below 5C is refused
        {"\x9F\x40\xA0\x40", 4, 2},
        {"\xE0", 1, 0},
    };
    for (auto c : cases)
        EXPECT_EQ(dbcs_scan_mbcs(u(c.text), c.length, fp), c.count) << "length " << c.length;

    dbcs_settings_record.code_page_kind = 0;
    EXPECT_EQ(dbcs_scan_mbcs(u(" \x88\x9F"), 3, fp), 1) << "characters only with the double-byte kind";
    double_byte_932(true);
    ASSERT_TRUE(plat_dbcs_set_code_page(0));
    EXPECT_EQ(dbcs_scan_mbcs(u(" \x88\x9F"), 3, fp), 1) << "no code page configured";

    dbcs_settings_record.double_byte_space = 1;
    ASSERT_TRUE(plat_dbcs_set_code_page(932));
    EXPECT_EQ(dbcs_scan_mbcs(u("\x81\x40\x88\x9F "), 5, fp), 4);
}

// With no query set, the program header's kind 0x2000 says whether the
// program has its own double-byte space.
TEST_F(DbcsScans, CharTestReadsTheOwnSpaceBitOfTheHeader)
{
    double_byte_932(false);
    EXPECT_EQ(char_test("  ", 2).flag, 1);
    frame_.program.flags = program_flag_own_dbcs_space;
    EXPECT_TRUE(dbcs_program_has_own_space(&frame_.program));
    const answer a = char_test("  ", 2);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.flag, -7);
    EXPECT_EQ(char_test("\x81\x40", 2).result, 1);
    frame_.program.flags = program_flag_ebcdic | program_flag_native_float;
    EXPECT_EQ(char_test("  ", 2).flag, 1);
}
