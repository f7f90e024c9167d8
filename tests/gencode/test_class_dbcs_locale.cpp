// The double-byte class tests under each setting, code page and EBCDIC
// flag, and the alphabetic tests of the platform locale in "C" and in a
// Latin-1 locale made for the test.
#include <gtest/gtest.h>
#include <locale.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include "class_case_support.h"
#include "exec/dbcs_scans.h"
#include "platform/dbcs_lead.h"

extern char** environ;

namespace {

// Leaves the double-byte settings and code page as it found them.
class DbcsClassTest : public testing::Test {
protected:
    void SetUp() override
    {
        saved_settings_ = dbcs_settings_record;
        saved_code_page_ = plat_dbcs_code_page();
        f.set_dbcs_space(0x81, 0x40);
    }
    void TearDown() override
    {
        dbcs_settings_record = saved_settings_;
        plat_dbcs_set_code_page(saved_code_page_);
    }

    // ZF set, and EAX 0, exactly when the item passes; EAX 1 otherwise.
    void expect_class(const char* code, const char* hex, bool passes)
    {
        exact_item item(hex_bytes(hex));
        reg_set in{0, 0x1111u, uint32_t(item.size), 0x2222u, addr(item.start()), 0x3333u, addr(f.fp())};
        reg_result out = call_entry(code, in);
        EXPECT_EQ(out.regs.eax, passes ? 0u : 1u) << code << " [" << hex << "]";
        EXPECT_EQ((out.eflags & flag_zf) != 0, passes) << code << " [" << hex << "]";
    }

    test_gen_frame f;

private:
    dbcs_settings saved_settings_{};
    int saved_code_page_ = 0;
};

} // namespace

TEST_F(DbcsClassTest, ClassLengthFollowsTheCodePageAndTheSpaceSetting)
{
    ASSERT_TRUE(plat_dbcs_set_code_page(0));
    expect_class("0501", "20 20", true);
    expect_class("0501", "", true);
    expect_class("0501", "88 9F", false);        // no double-byte code page
    ASSERT_TRUE(plat_dbcs_set_code_page(932));
    expect_class("0501", "88 9F 20", true);
    expect_class("0501", "88 9F 41", false);
    expect_class("0501", "88", false);           // a lead byte without its second byte
    dbcs_settings_record.double_byte_space = 1;
    expect_class("0501", "20", false);           // spaces are now the double-byte space only
    dbcs_settings_record.national_printable = 1;
    expect_class("0501", "A5 B0", true);
}

TEST_F(DbcsClassTest, EbcdicProgramsScanPairs)
{
    f.program.flags = program_flag_ebcdic;
    expect_class("0502", "40 40 41 41", true);
    expect_class("0502", "7F FE", true);
    expect_class("0502", "80 41", false);        // the narrow scan's first byte stops at 0x7F
    expect_class("0502", "41", false);           // an odd length
    expect_class("0503", "80 41 FE FE", true);
    expect_class("0503", "41 40", false);
    expect_class("0503", "", true);
}

TEST_F(DbcsClassTest, AsciiProgramsByCodePageKind)
{
    ASSERT_TRUE(plat_dbcs_set_code_page(932));
    // Kind 0: only spaces pass both tests.
    expect_class("0502", "20 20", true);
    expect_class("0502", "88 9F", false);
    expect_class("0503", "20", true);
    expect_class("0503", "88 9F", false);
    // Kind 2: EUC pairs for 0502, lead-byte pairs for 0503.
    dbcs_settings_record.code_page_kind = dbcs_kind_double;
    expect_class("0502", "B0 A1 20", true);
    expect_class("0502", "88 9F", false);
    expect_class("0503", "88 9F 20", true);
    expect_class("0503", "41 42", false);
    // With the double-byte-space setting the program's space pair is the space.
    dbcs_settings_record.double_byte_space = 1;
    expect_class("0502", "81 40 B0 A1", true);
    expect_class("0502", "20 20", false);
}

namespace {

// Leaves LC_CTYPE at "C" and LOCPATH unset.
class LocaleClassTest : public testing::Test {
protected:
    void TearDown() override
    {
        setlocale(LC_CTYPE, "C");
        unsetenv("LOCPATH");
    }

    uint32_t call(const char* code, const char* hex)
    {
        exact_item item(hex_bytes(hex));
        reg_set in{0, 0, uint32_t(item.size), 0, addr(item.start()), 0, addr(f.fp())};
        reg_result out = call_entry(code, in);
        EXPECT_EQ((out.eflags & flag_zf) != 0, out.regs.eax == 0) << code;
        return out.regs.eax;
    }

    test_gen_frame f;
};

// Makes a Latin-1 locale in a fresh directory with localedef; empty when
// the machine cannot.
std::string make_latin1_locale()
{
    char dir[] = "/tmp/tarnrun-locale-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return "";
    const std::string out = std::string(dir) + "/fr_FR.ISO-8859-1";
    const char* argv[] = {"localedef", "-f", "ISO-8859-1", "-i", "fr_FR", out.c_str(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return "";
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return "";
    return dir;
}

} // namespace

TEST_F(LocaleClassTest, CLocaleLettersAndSpaces)
{
    ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);
    EXPECT_EQ(call("7601", ""), 0u);
    EXPECT_EQ(call("7601", "41 62 20 7A"), 0u);
    EXPECT_EQ(call("7601", "41 31 42"), 2u);     // the bytes not yet examined
    EXPECT_EQ(call("7601", "E9"), 1u);
    EXPECT_EQ(call("7602", "61 20 7A"), 0u);
    EXPECT_EQ(call("7602", "61 42"), 1u);
    EXPECT_EQ(call("7603", "41 20 5A"), 0u);
    EXPECT_EQ(call("7603", "41 62"), 1u);
}

TEST_F(LocaleClassTest, Latin1LocaleTakesAccentedLetters)
{
    const std::string dir = make_latin1_locale();
    if (dir.empty())
        GTEST_SKIP() << "localedef cannot make a Latin-1 locale here";
    setenv("LOCPATH", dir.c_str(), 1);
    const bool loaded = setlocale(LC_CTYPE, "fr_FR.ISO-8859-1") != nullptr;
    std::filesystem::remove_all(dir);            // the locale stays loaded
    if (!loaded)
        GTEST_SKIP() << "the Latin-1 locale does not load";
    EXPECT_EQ(call("7601", "E9 74 E9"), 0u);     // é is a letter
    EXPECT_EQ(call("7602", "E9 20 E0"), 0u);     // é, à lower case
    EXPECT_EQ(call("7602", "E9 C9"), 1u);
    EXPECT_EQ(call("7603", "C9 20 C0"), 0u);     // É, À upper case
    EXPECT_EQ(call("7603", "C9 E9"), 1u);
    EXPECT_EQ(call("7601", "E9 D7"), 1u);        // the multiplication sign is not
}
