// The OS layer's start-up: the language of a locale, COBLANG and the
// double-byte setting, the character tests, and the default screen lock.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <thread>
#include "kernel/message_files.h"
#include "kernel/thread_data.h"
#include "os/os_startup.h"
#include "platform/code_pages.h"
#include "platform/dbcs_lead.h"

namespace {

// Sets and restores the variables the locale is read from.
class LocaleVariables : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : names) {
            const char* v = getenv(name);
            saved.push_back(v ? std::make_pair(true, std::string(v)) : std::make_pair(false, std::string()));
            unsetenv(name);
        }
    }
    void TearDown() override
    {
        for (size_t i = 0; i < std::size(names); ++i) {
            if (saved[i].first)
                setenv(names[i], saved[i].second.c_str(), 1);
            else
                unsetenv(names[i]);
        }
        plat_dbcs_set_code_page(0);
        plat_ansi_set_code_page(1252);
        plat_oem_set_code_page(437);
        os_locale_init();
    }
    static constexpr const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG", "COBLANG", "KQ_DBCS_CP"};
    std::vector<std::pair<bool, std::string>> saved;
};

} // namespace

TEST(OsStartup, LanguageOfALocale)
{
    const struct {
        const char* locale;
        int number;
    } cases[] = {
        {"de_DE.UTF-8", 8}, {"en_GB", 5},    {"en_GB.UTF-8@euro", 5}, {"en_US.UTF-8", 1}, {"en", 1},
        {"fr_CA", 2},       {"fr_FR", 7},    {"fr", 7},               {"C", 1},           {"POSIX", 1},
        {"C.UTF-8", 1},     {"", 1},         {"ja_JP.eucJP", 20},     {"ko_KR", 21},      {"zh_TW", 22},
        {"he_IL", 24},      {"nb_NO", 10},   {"pt_BR", 11},           {"sv_SE", 13},      {"th_TH", 15},
        {"ar_SA", 25},      {"cs_CZ", 14},   {"xx_YY", 255},          {"dee_DE", 255},
    };
    for (const auto& c : cases)
        EXPECT_EQ(os_language_of_locale(c.locale), c.number) << c.locale;
}

TEST_F(LocaleVariables, TheFirstSetLocaleVariableGivesTheLanguage)
{
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(os_locale_init(), 8);
    EXPECT_EQ(msg_language(), 8) << "the message files read the same number";
    char path[64];
    msg_lang_path(msg_language(), "rts.err", path, sizeof path);
    EXPECT_STREQ(path, "lang/de_DE/rts.err");

    setenv("LC_MESSAGES", "fr_CA.UTF-8", 1);
    EXPECT_EQ(os_locale_init(), 2) << "LC_MESSAGES before LANG";
    setenv("LC_ALL", "en_GB", 1);
    EXPECT_EQ(os_locale_init(), 5) << "LC_ALL before both";
    setenv("LC_ALL", "", 1);
    EXPECT_EQ(os_locale_init(), 2) << "an empty variable counts as unset";
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    EXPECT_EQ(os_locale_init(), 1) << "nothing set";
}

TEST_F(LocaleVariables, CoblangReplacesTheLanguageOnlyWhenItIsANumber)
{
    setenv("LANG", "de_DE.UTF-8", 1);
    const struct {
        const char* coblang;
        int number;
    } cases[] = {{"12", 12}, {"abc", 8}, {"", 8}, {"123456789", 123456789}, {"1234567890", 8}, {"7x", 8}};
    for (const auto& c : cases) {
        setenv("COBLANG", c.coblang, 1);
        EXPECT_EQ(os_locale_init(), c.number) << c.coblang;
    }
    unsetenv("COBLANG");
    setenv("LANG", "9", 1);
    EXPECT_EQ(os_locale_init(), 9) << "LANG as a number when COBLANG is absent";
}

TEST_F(LocaleVariables, ADoubleByteCodePageSetsBothPagesAndTheLanguage)
{
    setenv("COBLANG", "3", 1);
    const struct {
        const char* code_page;
        int language;
    } cases[] = {{"932", 20}, {"936", 22}, {"949", 21}, {"950", 22}};
    for (const auto& c : cases) {
        setenv("KQ_DBCS_CP", c.code_page, 1);
        EXPECT_EQ(os_locale_init(), c.language) << c.code_page;
        int cp = atoi(c.code_page);
        EXPECT_EQ(plat_ansi_code_page(), cp);
        EXPECT_EQ(plat_oem_code_page(), cp);
        EXPECT_EQ(plat_dbcs_code_page(), cp);
        EXPECT_EQ(os_max_char_size(), 2u);
    }
    plat_dbcs_set_code_page(0);
    plat_ansi_set_code_page(1252);
    plat_oem_set_code_page(437);
    setenv("KQ_DBCS_CP", "1252", 1);
    EXPECT_EQ(os_locale_init(), 3) << "another code page is no double-byte setting";
    EXPECT_EQ(plat_ansi_code_page(), 1252);
}

TEST(OsStartup, CharacterClassesOfASingleBytePage)
{
    const struct {
        const char* text;
        uint32_t length;
        int bytes, klass;
    } cases[] = {{"A", 1, 1, 1}, {"\xe9", 1, 1, 1}, {"\x07", 1, 1, -1}, {"\x7f", 1, 1, -1},
                 {"", 1, 0, 0},  {"A", 0, -1, -1}};
    for (const auto& c : cases) {
        int klass = 99;
        EXPECT_EQ(os_char_class(reinterpret_cast<const uint8_t*>(c.text), c.length, &klass), c.bytes) << c.text;
        EXPECT_EQ(klass, c.klass) << c.text;
    }
}

TEST(OsStartup, CharacterClassesAndSeparatorsOfADoubleBytePage)
{
    ASSERT_TRUE(plat_dbcs_set_code_page(932));
    int klass;
    EXPECT_EQ(os_char_class(reinterpret_cast<const uint8_t*>("\x81\x5c"), 2, &klass), 2);
    EXPECT_EQ(klass, 2);
    EXPECT_EQ(os_char_class(reinterpret_cast<const uint8_t*>("\x81"), 1, &klass), -1) << "a lead byte alone";
    EXPECT_EQ(klass, -1);
    // 0x5C after a lead byte is the second half of a character, no separator.
    const char* text = "a\x81\x5c/b\\";
    const struct {
        uint32_t position;
        int answer;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 0}, {5, 1}, {6, 0}, {40, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(os_is_separator_at(text, c.position), c.answer) << c.position;
    plat_dbcs_set_code_page(0);
    EXPECT_EQ(os_is_separator_at(text, 2), 1) << "without the setting 0x5C is a backslash";
}

TEST(OsStartup, TheCharacterSetTakesOnlyZeroOrOne)
{
    uint32_t first = os_charset();
    EXPECT_EQ(os_charset_set(1), first);
    EXPECT_EQ(os_charset_set(7), 1u) << "another value changes nothing";
    EXPECT_EQ(os_charset(), 1u);
    EXPECT_EQ(os_charset_set(0), 1u);
    EXPECT_EQ(os_charset(), 0u);
}

TEST(OsStartup, StartUpFindsAConsoleProgramAndItsExecutable)
{
    os_startup();
    EXPECT_EQ(os_application_kind, os_kind_console);
    EXPECT_EQ(os_is_gui(), 0);
    EXPECT_STREQ(os_caption(), "test_os");
    EXPECT_NE(os_exe_directory()[0], 0);
    EXPECT_EQ(kQt_op_is_docker() != 0,
              access("/.dockerenv", F_OK) == 0 || access("/run/.containerenv", F_OK) == 0);
    EXPECT_EQ(os_exe_dllinfo(), nullptr) << "the test program has no record of its own";
}

TEST(OsStartup, EveryThreadAreaTakesTheDefaultScreenLock)
{
    void* seen = nullptr;
    std::thread t([&] { seen = rt_thread_area_current()->console_lock; });
    t.join();
    EXPECT_EQ(seen, os_screen_lock());
    EXPECT_EQ(rt_thread_area_current()->console_lock, os_screen_lock());
}
