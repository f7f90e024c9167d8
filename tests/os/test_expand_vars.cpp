// %NAME% expansion: set names replaced, unset names and lone "%" kept,
// and the length told when the result does not fit.
#include <gtest/gtest.h>
#include <string>
#include "os/expand_vars.h"
#include "platform/environment.h"

// Runs os_expand_vars over a table of inputs and then against buffers of different sizes, with
// both tests first preparing their variables through the platform's environment calls. The count
// it answers leaves out the closing NUL, so the buffer that holds the whole text is one byte
// larger than the answer.
TEST(ExpandVars, ReferencesAreReplacedAndTheRestStaysAsWritten)
{
    plat_env_set("TRN_EXP_A", "alpha");
    plat_env_set("TRN_EXP_EMPTY", "");
    plat_env_unset("TRN_EXP_UNSET");
    // In "%TRN_EXP_UNSET%TRN_EXP_A%" the "%" that ends the unset name also begins the next
    // reference, so the output is "%TRN_EXP_UNSET" followed by "alpha".
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"%TRN_EXP_A%/x", "alpha/x"},
        {"%trn_exp_a%", "alpha"},   // names match as the environment matches them
        {"[%TRN_EXP_EMPTY%]", "[]"},
        {"%TRN_EXP_UNSET%/x", "%TRN_EXP_UNSET%/x"},
        {"%TRN_EXP_UNSET%TRN_EXP_A%", "%TRN_EXP_UNSETalpha"},
        {"50%", "50%"},
        {"%%TRN_EXP_A%", "%alpha"},
        {"no refs", "no refs"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char out[128];
        uint32_t n = os_expand_vars(c.in, out, sizeof out);
        EXPECT_EQ(std::string(out), c.out) << c.in;
        EXPECT_EQ(n, std::string(c.out).size()) << c.in;
    }
}

TEST(ExpandVars, AShortBufferGetsTheLengthAndNoOverrun)
{
    plat_env_set("TRN_EXP_LONG", "0123456789");
    char out[8] = "keep";
    // 2 + 10 + 2 characters make 14, too many for out[8].
    EXPECT_EQ(os_expand_vars("ab%TRN_EXP_LONG%cd", out, sizeof out), 14u);
    EXPECT_EQ(os_expand_vars("ab%TRN_EXP_LONG%cd", nullptr, 0), 14u);
    char exact[15];
    EXPECT_EQ(os_expand_vars("ab%TRN_EXP_LONG%cd", exact, sizeof exact), 14u);
    EXPECT_STREQ(exact, "ab0123456789cd");
}
