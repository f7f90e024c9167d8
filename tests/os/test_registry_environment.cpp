// The registry environment: the maker's settings fill only what is unset,
// components override in their order, a served family is not served twice,
// and a value that cannot be read is skipped without ending its key.
#include <gtest/gtest.h>
#include <filesystem>
#include <string>
#include "os/installation_info.h"
#include "os/registry_environment.h"
#include "support/temp_registry.h"

namespace {

// Every variable the tests set or expect. All are unset before and after each test, so that no
// value passes from one test to the next.
const char* const kVars[] = {"TRNRE_A", "TRNRE_B", "TRNRE_C", "TRNRE_D", "TRNRE_E", "LIB", "COBREG_PARSED", "CRUISE"};

// Joined to the literal that follows it at compile time, so it can only stand before another
// string literal.
#define RELEASE "Software\\Harnwell\\Brevant\\" TARNRUN_VERSION_TEXT

class RegistryEnv : public TempRegistry {
protected:
    std::string saved_lib;
    bool had_lib = false;

    void SetUp() override
    {
        TempRegistry::SetUp();
        char lib[4096];
        int32_t n = plat_env_get("LIB", 3, nullptr, nullptr, lib, sizeof lib);
        // A negative length means unset, and a length that reaches the buffer's size means the
        // value did not fit. A cut value is therefore never saved.
        had_lib = n >= 0 && n < int32_t(sizeof lib);
        if (had_lib)
            saved_lib = lib;
        for (const char* v : kVars)
            plat_env_unset(v);
        // The three names tell the sources apart: TRNRE_A comes from the maker alone, TRNRE_B from
        // the maker and from a component's version key, TRNRE_C from a component alone.
        put("Software\\Harnwell\\Environment", "TRNRE_A", "maker-a");
        put("Software\\Harnwell\\Environment", "TRNRE_B", "maker-b");
        put(RELEASE "\\COBOL", "Version", "c1");
        put(RELEASE "\\COBOL\\c1\\Environment", "TRNRE_B", "cobol-version-b");
        put(RELEASE "\\COBOL\\Environment", "TRNRE_C", "cobol-c");
    }
    void TearDown() override
    {
        for (const char* v : kVars)
            plat_env_unset(v);
        // Put back after the loop, which unsets LIB along with the others.
        if (had_lib)
            plat_env_set("LIB", saved_lib.c_str());
        TempRegistry::TearDown();
    }
    static std::string env(const char* name)
    {
        char value[4096];
        int32_t n = plat_env_get(name, uint32_t(strlen(name)), nullptr, nullptr, value, sizeof value);
        // An unset variable gets a text of its own, so it is not confused with one set to an empty
        // value.
        return n < 0 ? "<unset>" : value;
    }
};

} // namespace

TEST_F(RegistryEnv, AServedFamilyGetsOnlyTheMakersUnsetValues)
{
    // Only the exact spelling "True" marks the family as served. With "true" or "TRUE" the
    // components are applied and the mark is rewritten as "True".
    struct Case {
        const char* parsed;
        bool served;
    } cases[] = {{"True", true}, {"true", false}, {"TRUE", false}, {nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parsed ? c.parsed : "(unset)");
        // The run of the row before has left its values and its mark, which would decide this
        // row's outcome.
        for (const char* v : kVars)
            plat_env_unset(v);
        if (c.parsed)
            plat_env_set("COBREG_PARSED", c.parsed);
        plat_env_set("TRNRE_A", "mine");
        os_registry_env_run();
        EXPECT_EQ(env("TRNRE_A"), "mine");   // the maker's never overrides
        if (c.served) {
            EXPECT_EQ(env("TRNRE_B"), "maker-b");
            EXPECT_EQ(env("TRNRE_C"), "<unset>");
        } else {
            EXPECT_EQ(env("TRNRE_B"), "cobol-version-b");   // a component beats the maker
            EXPECT_EQ(env("TRNRE_C"), "cobol-c");
        }
        EXPECT_EQ(env("COBREG_PARSED"), c.served ? c.parsed : "True");
    }
}

TEST_F(RegistryEnv, ComponentsOverrideAnExistingVariable)
{
    // The maker's value would give way to an existing one; a component's replaces it.
    plat_env_set("TRNRE_C", "mine");
    os_registry_env_run();
    EXPECT_EQ(env("TRNRE_C"), "cobol-c");
}

TEST_F(RegistryEnv, ExpandableValuesExpandInOrderButLibIsSkipped)
{
    // TRNRE_C was put into this key first, so it is already in the environment when TRNRE_D is
    // expanded and "[%TRNRE_C%]" becomes "[cobol-c]". A name that is not set stays as written,
    // percent signs included.
    put(RELEASE "\\COBOL\\Environment", "TRNRE_D", "[%TRNRE_C%]", plat_reg_expandable);
    put(RELEASE "\\COBOL\\Environment", "LIB", "%TRNRE_C%", plat_reg_expandable);
    put(RELEASE "\\COBOL\\Environment", "TRNRE_E", "%TRNRE_NOT_SET%", plat_reg_expandable);
    os_registry_env_run();
    EXPECT_EQ(env("TRNRE_D"), "[cobol-c]");
    EXPECT_EQ(env("LIB"), "<unset>");
    EXPECT_EQ(env("TRNRE_E"), "%TRNRE_NOT_SET%");
}

TEST_F(RegistryEnv, CruiseChoosesTheDefaultVersionAndAddonsStandForTheirSubkeys)
{
    // CRUISE leads the run to the 7.7 key named here instead of the release's. TRNRE_D is then
    // written by One, Two and Zeta in turn, and the last one stays. The Environment key directly
    // under ADDONS is not applied.
    put("Software\\Harnwell\\Brevant", "DefaultVersion", "7.7");
    put("Software\\Harnwell\\Brevant\\7.7\\COBOL\\Environment", "TRNRE_C", "cruise-c");
    put("Software\\Harnwell\\Brevant\\7.7\\ADDONS\\One\\Environment", "TRNRE_D", "addon-one");
    put("Software\\Harnwell\\Brevant\\7.7\\ADDONS\\Two\\Environment", "TRNRE_D", "addon-two");
    put("Software\\Harnwell\\Brevant\\7.7\\ADDONS\\Environment", "TRNRE_E", "addons-itself");
    put("Software\\Harnwell\\Brevant\\7.7\\Zeta\\Environment", "TRNRE_D", "zeta");
    plat_env_set("CRUISE", "1");
    os_registry_env_run();
    EXPECT_EQ(env("TRNRE_C"), "cruise-c");
    EXPECT_EQ(env("TRNRE_D"), "zeta");   // ADDONS' subkeys come in its place, before Zeta
    EXPECT_EQ(env("TRNRE_E"), "<unset>");

    // This also clears COBREG_PARSED, set by the first run; with it in place the second run would
    // skip the components.
    for (const char* v : kVars)
        plat_env_unset(v);
    os_registry_env_run();   // without CRUISE the release's own key is chosen
    EXPECT_EQ(env("TRNRE_C"), "cobol-c");
    EXPECT_EQ(env("TRNRE_D"), "<unset>");
}

TEST_F(RegistryEnv, AnAddonsKeyAloneAppliesEachSubkeyInOrder)
{
    // The same variable in both subkeys makes the order visible: Two comes after One and wins.
    put(RELEASE "\\ADDONS\\One\\Environment", "TRNRE_D", "addon-one");
    put(RELEASE "\\ADDONS\\Two\\Environment", "TRNRE_D", "addon-two");
    os_registry_env_run();
    EXPECT_EQ(env("TRNRE_D"), "addon-two");
}

TEST_F(RegistryEnv, AValueTooLongIsSkippedAndLaterValuesStillApply)
{
    // 1025 characters are one too many and 1024 are still accepted. TRNRE_E and TRNRE_A follow the
    // refused value in the same key, so they show that reading went on.
    const std::string big(1025, 'x');
    put(RELEASE "\\COBOL\\Environment", "TRNRE_D", big.c_str());
    put(RELEASE "\\COBOL\\Environment", "TRNRE_E", "after");
    put(RELEASE "\\COBOL\\Environment", "TRNRE_A", std::string(1024, 'y').c_str());
    os_registry_env_run();
    EXPECT_EQ(env("TRNRE_D"), "<unset>");
    EXPECT_EQ(env("TRNRE_E"), "after");
    EXPECT_EQ(env("TRNRE_A"), std::string(1024, 'y'));
}

TEST_F(RegistryEnv, WithoutAMakerKeyNothingIsDoneAndTheUserHiveIsTheFallback)
{
    ASSERT_EQ(plat_reg_key_delete(plat_reg_machine, "Software\\Harnwell"), plat_reg_ok);
    os_registry_env_run();
    EXPECT_EQ(env("TRNRE_A"), "<unset>");
    // A run that finds no maker key leaves no mark either, so the second run below is not taken
    // for a served family.
    EXPECT_EQ(env("COBREG_PARSED"), "<unset>");
    // The machine hive still has no such key, so this value can only arrive through the user hive.
    put("Software\\Harnwell\\Environment", "TRNRE_A", "user-a", plat_reg_string, plat_reg_user);
    os_registry_env_run();
    EXPECT_EQ(env("TRNRE_A"), "user-a");
}

TEST_F(RegistryEnv, AKeyWhoseValuesCannotBeReadIsLeftAndTheOthersApply)
{
    // A directory where the values file should be cannot be read as one.
    std::filesystem::remove(root + "/HKLM/Software/Harnwell/Environment/.values");
    std::filesystem::create_directories(root + "/HKLM/Software/Harnwell/Environment/.values");
    os_registry_env_run();
    // The maker's value is lost with its key, but the components are still applied and the family
    // is still marked.
    EXPECT_EQ(env("TRNRE_A"), "<unset>");
    EXPECT_EQ(env("TRNRE_C"), "cobol-c");
    EXPECT_EQ(env("COBREG_PARSED"), "True");
}
