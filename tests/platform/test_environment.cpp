// The process environment: exact spelling first, the folded match only as
// asked, values measured when they do not fit, names that end at "=".
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <string>
#include "platform/environment.h"

namespace {

// Passed as the folding callback; the length bounds the comparison, as the environment's entries
// run on past the name.
bool same_ignoring_case(const char* a, const char* b, uint32_t length) { return strncasecmp(a, b, length) == 0; }

// Returns the length of the value without its terminator, or -1 when no name matches. With no
// callback, the exact spelling alone counts.
int32_t get(const char* name, char* buffer, uint32_t size, plat_env_name_same same = nullptr, char* spelling = nullptr)
{
    return plat_env_get(name, uint32_t(strlen(name)), same, spelling, buffer, size);
}

} // namespace

TEST(PlatformEnvironment, TheExactSpellingComesBeforeOneThatOnlyFoldsEqual)
{
    setenv("TRNPLATTWIN", "upper", 1);
    setenv("TrnPlatTwin", "mixed", 1);
    // Initialised with the name itself, so the buffer has room for any spelling of the same length
    // and its terminator.
    char value[32], spelling[] = "trnplattwin";
    EXPECT_EQ(get("TrnPlatTwin", value, sizeof value, same_ignoring_case), 5);
    EXPECT_STREQ(value, "mixed");
    EXPECT_EQ(get("TRNPLATTWIN", value, sizeof value, same_ignoring_case), 5);
    EXPECT_STREQ(value, "upper");

    EXPECT_EQ(get("trnplattwin", value, sizeof value), -1);
    EXPECT_EQ(get("trnplattwin", value, sizeof value, same_ignoring_case, spelling), 5);
    // Neither variable matches exactly and the order of the environment is not fixed, so either
    // may be found; the value must belong to the spelling reported.
    EXPECT_TRUE(std::string(spelling) == "TRNPLATTWIN" || std::string(spelling) == "TrnPlatTwin") << spelling;
    EXPECT_STREQ(value, std::string(spelling) == "TRNPLATTWIN" ? "upper" : "mixed");
    unsetenv("TRNPLATTWIN");
    unsetenv("TrnPlatTwin");
}

TEST(PlatformEnvironment, AValueThatDoesNotFitIsMeasuredAndNotCopied)
{
    setenv("TRN_PLAT_LONG", "0123456789", 1);
    char value[11];
    memset(value, 'x', sizeof value);
    // Ten characters need eleven bytes with the terminator, so a size of 10 gives the length and
    // leaves the buffer alone.
    EXPECT_EQ(get("TRN_PLAT_LONG", value, 10), 10);
    EXPECT_EQ(std::string(value, sizeof value), std::string(11, 'x'));
    EXPECT_EQ(get("TRN_PLAT_LONG", nullptr, 0), 10);
    EXPECT_EQ(get("TRN_PLAT_LONG", value, 11), 10);
    EXPECT_STREQ(value, "0123456789");
    unsetenv("TRN_PLAT_LONG");
}

TEST(PlatformEnvironment, ANameEndsAtItsFirstEquals)
{
    setenv("TRN_PLAT_EQ", "a=b", 1);
    char value[16];
    EXPECT_EQ(get("TRN_PLAT_EQ", value, sizeof value), 3);
    EXPECT_STREQ(value, "a=b");
    // The first name would match the start of the raw entry TRN_PLAT_EQ=a=b if the search did not
    // stop at the equals sign; the shorter ones would match as mere prefixes.
    const char* never[] = {"TRN_PLAT_EQ=a", "TRN_PLAT", "TRN_PLAT_E", "TRN_PLAT_EQ=", ""};
    for (const char* name : never) {
        SCOPED_TRACE(name);
        EXPECT_EQ(get(name, value, sizeof value, same_ignoring_case), -1);
    }
    unsetenv("TRN_PLAT_EQ");
}

TEST(PlatformEnvironment, SetEmptyUnsetAndRefusedNames)
{
    EXPECT_EQ(plat_env_set("TRN_PLAT_SET", "v"), 0);
    EXPECT_STREQ(getenv("TRN_PLAT_SET"), "v");
    // An empty value keeps the variable present, unlike unsetting it.
    EXPECT_EQ(plat_env_set("TRN_PLAT_SET", ""), 0);
    ASSERT_NE(getenv("TRN_PLAT_SET"), nullptr);
    EXPECT_STREQ(getenv("TRN_PLAT_SET"), "");
    EXPECT_EQ(plat_env_unset("TRN_PLAT_SET"), 0);
    EXPECT_EQ(getenv("TRN_PLAT_SET"), nullptr);
    // Unsetting a name that is already gone counts as success.
    EXPECT_EQ(plat_env_unset("TRN_PLAT_SET"), 0);

    EXPECT_EQ(plat_env_set("TRN_PLAT_A=B", "x"), -1);
    EXPECT_EQ(plat_env_set("", "x"), -1);
    EXPECT_EQ(plat_env_unset(""), -1);
}
