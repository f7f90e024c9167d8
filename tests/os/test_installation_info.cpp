// Installation information over a registry of the test's own: block
// checks, the copy rules of directory values, handles and enumerations,
// and updates that refuse names which would leave their key.
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "os/heaps.h"
#include "os/installation_info.h"
#include "support/temp_registry.h"

namespace fs = std::filesystem;

namespace {

// The version that "DefaultVersion" names in SetUp, and so the current one unless "KQNXVER" says
// otherwise.
const char* const kVersion = "Software\\Harnwell\\Brevant\\9.0";

// Prepares a registry with version 9.0, which holds two installed components, and a bare version
// 8.0. The static helpers take the function number by value and pass its address on, as the CBL_
// routines expect; the captureless lambdas and the thread below can call them too.
class InstallInfo : public TempRegistry {
protected:
    void SetUp() override
    {
        TempRegistry::SetUp();
        // A "KQNXVER" inherited from the caller's environment would win over "DefaultVersion" and
        // send the lookups to another version.
        plat_env_unset("KQNXVER");
        put("Software\\Harnwell\\Brevant", "DefaultVersion", "9.0");
        put("Software\\Harnwell\\Brevant\\9.0\\COBOL", "Version", "c1");
        put("Software\\Harnwell\\Brevant\\9.0\\COBOL\\c1\\Install", "WORK", "D:\\w\\;");
        put("Software\\Harnwell\\Brevant\\9.0\\COBOL\\c1\\Install", "HOMEWORK", "%HOME%/w", plat_reg_expandable);
        put("Software\\Harnwell\\Brevant\\9.0\\KQCOMMON\\Install", "CONFIG", "/opt/cfg/;");
        // NOINSTALL lacks an "Install" key and 8.0 has no components, so a component list must
        // pass over the first and a version list must still name the second.
        ASSERT_EQ(plat_reg_key_create(plat_reg_machine, "Software\\Harnwell\\Brevant\\9.0\\NOINSTALL"), plat_reg_ok);
        ASSERT_EQ(plat_reg_key_create(plat_reg_machine, "Software\\Harnwell\\Brevant\\8.0"), plat_reg_ok);
        // Drops what an earlier test made the library keep, such as the configuration file name,
        // which is otherwise not worked out again.
        install_info_tidy();
    }
    void TearDown() override
    {
        install_info_tidy();
        TempRegistry::TearDown();
    }

    // Function 0 reads one value, 1 opens a component's "Install" key, 2 and 3 give the first and
    // next component, 5 and 6 the first and next value, 7 restarts the values and 4 closes the
    // handle.
    static int dir(uint8_t fn, install_dir_block* b, char* component, char* value_name, char* value)
    {
        return CBL_GET_INSTALL_DIR(&fn, b, component, value_name, value);
    }
    // Function 0 answers the current version, 1 opens a named one, 2 and 3 give the first and next
    // version, 5 gives the first component with its version and 4 closes the handle.
    static int ver(uint8_t fn, install_ver_block* b, char* first, char* second)
    {
        return CBL_GET_INSTALL_VER(&fn, b, first, second);
    }
    // Functions 0 to 3 make a version current, create, open and delete it; 4 closes the handle. On
    // an open handle 5 makes a component's version current, 6 adds one, 7 selects one and 8
    // deletes one or the whole component. 9 and 10 write "Install" and "Environment" values of the
    // selection, which 11 ends.
    static int update(uint8_t fn, install_update_block* b, const char* first, const char* second = nullptr)
    {
        return CBL_UPDATE_INSTALL_INFO(&fn, b, first, second);
    }
    // Looks in the machine hive only; a key put under plat_reg_user is not found here.
    static bool exists(const std::string& key) { return plat_reg_key_exists(plat_reg_machine, key.c_str()); }
};

} // namespace

TEST_F(InstallInfo, AWrongBlockVersionAnswers3AndChangesNothing)
{
    char component[] = "COBOL", name[] = "WORK", value[32] = "untouched";
    // The directory and version blocks carry 20 and the update block 8. Each list of bad values
    // includes the other kind's number, so a block meant for the wrong routine is refused as well.
    for (uint32_t bad : {0u, 8u, 19u, 21u}) {
        install_dir_block d = {bad, 0, 6, 5, sizeof value};
        EXPECT_EQ(dir(0, &d, component, name, value), install_bad_block);
        EXPECT_EQ(dir(2, &d, component, name, value), install_bad_block);
        // Function 2 would have opened a handle, so a zero here shows that the refusal came before
        // any work.
        EXPECT_EQ(d.handle, 0u);
        EXPECT_EQ(d.value_length, sizeof value);
        install_ver_block v = {bad, 0, 0, sizeof value, 0};
        EXPECT_EQ(ver(0, &v, value, nullptr), install_bad_block);
        EXPECT_EQ(v.first_length, sizeof value);
    }
    EXPECT_STREQ(value, "untouched");
    for (uint32_t bad : {0u, 20u, 7u}) {
        install_update_block u = {bad, 0};
        // Function 1 would create 7.0 and function 3 would delete 9.0; the two key checks after
        // the loop show that neither happened.
        EXPECT_EQ(update(1, &u, "7.0"), install_bad_block);
        EXPECT_EQ(update(3, &u, "9.0"), install_bad_block);
        EXPECT_EQ(u.handle, 0u);
    }
    EXPECT_FALSE(exists("Software\\Harnwell\\Brevant\\7.0"));
    EXPECT_TRUE(exists(kVersion));
}

TEST_F(InstallInfo, ADirectoryValueIsMeasuredCutOfItsSeparatorsAndExpanded)
{
    // The names are in lower case while the keys were written in upper case, so the lookup must
    // ignore case.
    char component[] = "cobol", name[] = "work", value[64];
    install_dir_block b = {20, 0, 0, 0, 0};
    // A value length of 0 asks for the size alone and is not an error. The stored text has six
    // characters; the closing backslash and semicolon are cut, which leaves the 4 of "D:\w".
    EXPECT_EQ(dir(0, &b, component, name, value), install_done);   // length only
    EXPECT_EQ(b.value_length, 4u);
    // Four characters and the NUL.
    b.value_length = 5;
    EXPECT_EQ(dir(0, &b, component, name, value), install_done);
    EXPECT_STREQ(value, "D:\\w");
    EXPECT_EQ(b.value_length, 4u);

    char home_name[] = "HOMEWORK";
    // Each call overwrites the length word with the length it found, here 4, so the room must be
    // stated again before the next call.
    b.value_length = sizeof value;
    ASSERT_EQ(dir(0, &b, component, home_name, value), install_done);
    const char* home = getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(std::string(value), std::string(home) + "/w");

    char missing[] = "NOPE", other[] = "NOCOMPONENT";
    b.value_length = sizeof value;
    // A component that is installed but lacks the value and a component that is not there at all
    // have different codes.
    EXPECT_EQ(dir(0, &b, component, missing, value), install_no_value);
    EXPECT_EQ(dir(0, &b, other, name, value), install_not_installed);
    // "KQNXVER" chooses the version over "DefaultVersion".
    plat_env_set("KQNXVER", "8.0");
    EXPECT_EQ(dir(0, &b, component, name, value), install_not_installed);
    plat_env_unset("KQNXVER");
}

// Every text a routine answers: the length word it sets when the buffer is
// too small is the room that then succeeds; a text that fills its buffer
// exactly has no NUL after it.
TEST_F(InstallInfo, TheLengthAnsweredIsTheRoomThatSucceeds)
{
    // The lambdas capture nothing, so each converts to the plain function pointer. Each builds a
    // new block on every call, so no length or handle carries over from one room size to the next.
    struct text_case {
        const char* what;
        const char* expected;
        // Answers the routine's code and sets *length from `room`.
        int (*call)(uint32_t room, char* buffer, uint32_t* length);
    } cases[] = {
        {"a directory value", "D:\\w",
         [](uint32_t room, char* buffer, uint32_t* length) {
             char component[] = "COBOL", name[] = "WORK";
             install_dir_block b = {20, 0, 0, 0, room};
             int rc = dir(0, &b, component, name, buffer);
             *length = b.value_length;
             return rc;
         }},
        {"the current version", "9.0",
         [](uint32_t room, char* buffer, uint32_t* length) {
             install_ver_block v = {20, 0, 0, room, 0};
             int rc = ver(0, &v, buffer, nullptr);
             *length = v.first_length;
             return rc;
         }},
        {"a listed component", "COBOL",
         [](uint32_t room, char* buffer, uint32_t* length) {
             install_dir_block b = {20, 0, room, 0, 0};
             int rc = dir(2, &b, buffer, nullptr, nullptr);
             *length = b.name_length;
             // A listing call opens a handle for the block. The block ends with this call, so the
             // handle is closed here while its word is still known.
             if (b.handle)
                 dir(4, &b, nullptr, nullptr, nullptr);
             return rc;
         }},
        {"a listed version", "8.0",
         [](uint32_t room, char* buffer, uint32_t* length) {
             install_ver_block v = {20, 0, 0, room, 0};
             int rc = ver(2, &v, buffer, nullptr);
             *length = v.first_length;
             if (v.handle)
                 ver(4, &v, nullptr, nullptr);
             return rc;
         }},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t need = uint32_t(strlen(c.expected));
        char buffer[64];
        uint32_t length = 0;
        memset(buffer, '#', sizeof buffer);
        // For "D:\w" need is 4: a room of 3 is refused and answers 4, a room of 4 takes the text
        // without a NUL, and a room of 5 takes the NUL too. No expected text is one character
        // long, so need - 1 is never 0, which for a directory value asks for the length only.
        EXPECT_EQ(c.call(need - 1, buffer, &length), install_too_small);
        ASSERT_EQ(length, need);
        EXPECT_EQ(c.call(length, buffer, &length), install_done);
        EXPECT_EQ(length, need);
        // The string is built from a count because the text has no NUL of its own here.
        EXPECT_EQ(std::string(buffer, need), c.expected);
        EXPECT_EQ(buffer[need], '#') << "nothing written past the buffer";
        EXPECT_EQ(c.call(need + 1, buffer, &length), install_done);
        EXPECT_EQ(buffer[need], '\0') << "a NUL where there is room";
    }
}

TEST_F(InstallInfo, TrailingSeparatorsGoButARootKeepsItsOwn)
{
    // os_install_trim_separators answers how many characters to keep and leaves the text as it is.
    // "D:\;" keeps 3 of its 4 characters, since the backslash after a drive is its root, while
    // "D:\w\;" keeps 4 of 6. A lone ";" keeps nothing.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"/", "/"},     {"///", "/"},    {"/;", "/"},   {"D:\\w\\;", "D:\\w"}, {"D:\\;", "D:\\"},
                 {"a/b//", "a/b"}, {";", ""},     {"abc", "abc"}, {"\\", "\\"}};
    for (const Case& c : cases)
        EXPECT_EQ(std::string(c.in, os_install_trim_separators(c.in, uint32_t(strlen(c.in)))), c.out) << c.in;
}

TEST_F(InstallInfo, EnumerationsEndWith500AndAClosedHandleIs100)
{
    char component[32], name[32], value[64];
    install_dir_block b = {20, 0, sizeof component, sizeof name, sizeof value};
    std::vector<std::string> found;
    ASSERT_EQ(dir(2, &b, component, name, value), install_done);
    ASSERT_NE(b.handle, 0u);
    found.push_back(component);
    // The comma expression states the room again before every call. After "COBOL" the word holds
    // 5, which would be too small for the 8 characters of "KQCOMMON".
    for (int rc; (b.name_length = sizeof component, rc = dir(3, &b, component, name, value)) != install_no_more;) {
        ASSERT_EQ(rc, install_done);
        found.push_back(component);
    }
    EXPECT_EQ(found, (std::vector<std::string>{"COBOL", "KQCOMMON"}));   // NOINSTALL has no "Install"

    // The values of the last component's "Install" key, then the end.
    b.value_name_length = sizeof name;
    b.value_length = sizeof value;
    ASSERT_EQ(dir(5, &b, component, name, value), install_done);
    EXPECT_STREQ(name, "CONFIG");
    EXPECT_STREQ(value, "/opt/cfg");
    // "CONFIG" is the only value of that key, so the second request already meets the end.
    EXPECT_EQ(dir(6, &b, component, name, value), install_no_more);
    EXPECT_EQ(dir(7, &b, component, name, value), install_done);
    b.value_name_length = sizeof name;   // the length words hold what was found
    b.value_length = sizeof value;
    EXPECT_EQ(dir(6, &b, component, name, value), install_done);   // restarted

    uint32_t handle = b.handle;
    EXPECT_EQ(dir(4, &b, component, name, value), install_done);
    // The old number is put back from the copy, so that the second close presents the closed
    // handle whatever the first close did to the word.
    b.handle = handle;
    EXPECT_EQ(dir(4, &b, component, name, value), install_bad_handle);
    EXPECT_EQ(dir(5, &b, component, name, value), install_bad_handle);

    // Versions, and the components of one with their versions.
    char first[32], second[32];
    install_ver_block v = {20, 0, 0, sizeof first, sizeof second};
    ASSERT_EQ(ver(2, &v, first, second), install_done);
    EXPECT_STREQ(first, "8.0");
    v.first_length = sizeof first;
    ASSERT_EQ(ver(3, &v, first, second), install_done);
    EXPECT_STREQ(first, "9.0");
    v.first_length = sizeof first;
    EXPECT_EQ(ver(3, &v, first, second), install_no_more);
    v.first_length = sizeof first;
    // Reaching the end of the versions does not use up the handle: it can still list components,
    // here COBOL with its version c1.
    ASSERT_EQ(ver(5, &v, first, second), install_done);
    EXPECT_STREQ(first, "COBOL");
    EXPECT_STREQ(second, "c1");
    handle = v.handle;
    EXPECT_EQ(ver(4, &v, first, second), install_done);
    v.handle = handle;
    EXPECT_EQ(ver(4, &v, first, second), install_bad_handle);

    // A first-entry call that finds nothing closes the handle it opened.
    install_ver_block none = {20, 0, 0, sizeof first, sizeof second};
    ASSERT_EQ(plat_reg_key_delete(plat_reg_machine, "Software\\Harnwell\\Brevant\\8.0"), plat_reg_ok);
    // The delete takes the subkeys along, and with 8.0 gone too there is no version left to list.
    ASSERT_EQ(plat_reg_key_delete(plat_reg_machine, kVersion), plat_reg_ok);
    EXPECT_EQ(ver(2, &none, first, second), install_no_more);
    EXPECT_EQ(none.handle, 0u);
}

TEST_F(InstallInfo, UpdatesAnswerTheirCodes)
{
    // The steps below form one sequence: each relies on the keys, the handle and the selection
    // that the steps before it left.
    install_update_block u = {8, 0};
    EXPECT_EQ(update(1, &u, "9.0"), install_version_exists);
    EXPECT_EQ(update(0, &u, "7.0"), install_no_version);
    EXPECT_EQ(update(0, &u, "9.0"), install_done);
    // Function 0 writes "Version", a different value from the "DefaultVersion" that SetUp stores.
    EXPECT_EQ(get("Software\\Harnwell\\Brevant", "Version"), "9.0");
    EXPECT_EQ(update(5, &u, "COBOL", "c1"), install_bad_handle);   // no handle yet

    ASSERT_EQ(update(2, &u, "9.0"), install_done);
    // An unknown version of a known component and an unknown component get the same code.
    EXPECT_EQ(update(5, &u, "COBOL", "c9"), install_no_component);
    EXPECT_EQ(update(5, &u, "MISSING", "c1"), install_no_component);
    EXPECT_EQ(update(7, &u, "COBOL", "c9"), install_no_component);
    EXPECT_EQ(update(6, &u, "COBOL", "c1"), install_component_exists);
    ASSERT_EQ(update(6, &u, "COBOL", "c2"), install_done);
    EXPECT_EQ(update(5, &u, "COBOL", "c2"), install_done);
    EXPECT_EQ(get("Software\\Harnwell\\Brevant\\9.0\\COBOL", "Version"), "c2");

    // The selection is c1 although c2 has just been made current, so the value written next must
    // land under c1: writes follow the selection and not the "Version" value.
    ASSERT_EQ(update(7, &u, "COBOL", "c1"), install_done);
    EXPECT_EQ(update(9, &u, "WORK", "/new/work"), install_done);
    EXPECT_EQ(get("Software\\Harnwell\\Brevant\\9.0\\COBOL\\c1\\Install", "WORK"), "/new/work");
    EXPECT_EQ(update(9, &u, "WORK", ""), install_done);
    EXPECT_EQ(get("Software\\Harnwell\\Brevant\\9.0\\COBOL\\c1\\Install", "WORK"), "<none>");
    EXPECT_EQ(update(10, &u, "PATHX", "%HOME%/bin"), install_done);
    uint32_t type = 0, size = 0;
    // The data pointer is null because only the type matters. SetUp makes no "Environment" key, so
    // function 10 has to create it under the selected version.
    EXPECT_EQ(plat_reg_value_get(plat_reg_machine, "Software\\Harnwell\\Brevant\\9.0\\COBOL\\c1\\Environment",
                                 "PATHX", &type, nullptr, &size),
              plat_reg_ok);
    EXPECT_EQ(type, uint32_t(plat_reg_expandable));
    EXPECT_EQ(update(11, &u, nullptr), install_done);
    EXPECT_EQ(update(9, &u, "WORK", "x"), install_no_component);   // nothing selected

    EXPECT_EQ(update(8, &u, "COBOL", "c2"), install_done);
    EXPECT_FALSE(exists("Software\\Harnwell\\Brevant\\9.0\\COBOL\\c2"));
    EXPECT_TRUE(exists("Software\\Harnwell\\Brevant\\9.0\\COBOL\\c1"));
    // With an empty version, function 8 deletes the component with all that is left under it, here
    // c1.
    EXPECT_EQ(update(8, &u, "COBOL", ""), install_done);
    EXPECT_FALSE(exists("Software\\Harnwell\\Brevant\\9.0\\COBOL"));
    EXPECT_EQ(update(8, &u, "COBOL", ""), install_no_component);
    EXPECT_EQ(update(4, &u, nullptr), install_done);
    EXPECT_EQ(update(4, &u, nullptr), install_bad_handle);

    ASSERT_EQ(update(1, &u, "10.0"), install_done);   // created and opened
    EXPECT_TRUE(exists("Software\\Harnwell\\Brevant\\10.0"));
    EXPECT_NE(u.handle, 0u);
    EXPECT_EQ(update(3, &u, "10.0"), install_done);
    EXPECT_FALSE(exists("Software\\Harnwell\\Brevant\\10.0"));
    EXPECT_EQ(update(3, &u, "10.0"), install_no_version);
}

TEST_F(InstallInfo, NamesThatAreNotOneKeyNameAnswer255AndDeleteNothing)
{
    install_update_block u = {8, 0};
    // "Software\Harnwell\Brevant\" has 26 characters, so the 250 of this name bring the path to
    // 276.
    const std::string too_long(250, 'v');
    EXPECT_EQ(update(1, &u, too_long.c_str()), install_failed);   // the key path passes 260 characters
    ASSERT_EQ(update(2, &u, "9.0"), install_done);
    EXPECT_EQ(update(6, &u, "COBOL", too_long.c_str()), install_failed);
    // The cases are an empty name, the two dot names, a name with either kind of separator, and
    // one with a control character. Joined to a path, a name with a separator could reach a key
    // further down.
    for (const char* bad : {"", "..", ".", "a\\b", "a/b", "x\x01"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(update(3, &u, bad), install_failed);
        EXPECT_EQ(update(1, &u, bad), install_failed);
        // An empty component name must not be joined to the version's path, since the delete would
        // then fall on the version itself.
        EXPECT_EQ(update(8, &u, bad, nullptr), install_failed);
        // The empty name is swapped for ".." because an empty version is a proper request here: it
        // would delete the whole of COBOL.
        EXPECT_EQ(update(8, &u, "COBOL", bad[0] ? bad : ".."), install_failed);
        EXPECT_EQ(update(6, &u, "COBOL", bad), install_failed);
    }
    EXPECT_TRUE(exists(kVersion));
    EXPECT_TRUE(exists("Software\\Harnwell\\Brevant\\9.0\\COBOL\\c1\\Install"));
    EXPECT_TRUE(exists("Software\\Harnwell\\Brevant\\8.0"));
    EXPECT_EQ(update(4, &u, nullptr), install_done);
}

TEST_F(InstallInfo, TheConfigurationFileIsWorkedOutOnceAndIsNullWithoutConfig)
{
    ASSERT_EQ(plat_reg_value_delete(plat_reg_machine, "Software\\Harnwell\\Brevant\\9.0\\KQCOMMON\\Install", "CONFIG"),
              plat_reg_ok);
    // The null answer is kept just as a found name would be, which is why adding "CONFIG" changes
    // nothing before the tidy.
    EXPECT_EQ(os_install_config_file(), nullptr);
    put("Software\\Harnwell\\Brevant\\9.0\\KQCOMMON\\Install", "CONFIG", "/opt/cfg/;");
    EXPECT_EQ(os_install_config_file(), nullptr);   // kept until the tidy
    install_info_tidy();
    const char* first = os_install_config_file();
    ASSERT_NE(first, nullptr);
    // The closing "/;" of the value is cut before the file name is added with a single slash.
    EXPECT_STREQ(first, "/opt/cfg/cobopt.cfg");
    put("Software\\Harnwell\\Brevant\\9.0\\KQCOMMON\\Install", "CONFIG", "/elsewhere");
    // The pointers are compared, not the texts: until the next tidy the caller gets the same
    // string again, even though "CONFIG" has changed.
    EXPECT_EQ(os_install_config_file(), first);
}

TEST_F(InstallInfo, StartUpMakesTheWorkDirectoryAndRecordsTheRuntimeDirectory)
{
    const std::string work = root + "/made/work/here";
    // The value is in quotes and ends in a slash. The directory made must have neither quote in
    // its name, and its missing parents must be made as well.
    put("Software\\Harnwell\\Brevant\\9.0\\COBOL\\c1\\Install", "WORK", ("\"" + work + "/\"").c_str());
    install_info_start();
    EXPECT_TRUE(fs::is_directory(work));
    ASSERT_NE(os_install_runtime_dir(), nullptr);
    EXPECT_TRUE(fs::is_directory(os_install_runtime_dir()));
    install_info_tidy();
    EXPECT_EQ(os_install_runtime_dir(), nullptr);
    install_info_tidy();   // a second tidy frees nothing twice
}

TEST_F(InstallInfo, PellinkCacheIsSeenInTheUserHive)
{
    EXPECT_EQ(os_pellink_cache_present(), -1);
    // This value goes into the user hive, which the last argument selects; 0 means present and -1
    // absent.
    put("Software\\Harnwell\\Pellory\\Pellink", "CACHE", "1", plat_reg_string, plat_reg_user);
    EXPECT_EQ(os_pellink_cache_present(), 0);
}

TEST_F(InstallInfo, AStartOnTheBlocksOpenHandleListsFromTheFirstAndKeepsTheHandle)
{
    char component[32], name[32], value[64];
    install_dir_block b = {20, 0, sizeof component, sizeof name, sizeof value};
    EXPECT_EQ(dir(3, &b, component, name, value), install_bad_handle);   // no list begun
    // A handle of one "Install" key lists no components; a start on it
    // lists the current version's.
    char common[] = "KQCOMMON";
    ASSERT_EQ(dir(1, &b, common, name, value), install_done);
    const uint32_t handle = b.handle;
    ASSERT_EQ(dir(2, &b, component, name, value), install_done);
    EXPECT_STREQ(component, "COBOL");
    // The word now holds 5 from "COBOL", too little for "KQCOMMON".
    b.name_length = sizeof component;
    ASSERT_EQ(dir(3, &b, component, name, value), install_done);
    EXPECT_STREQ(component, "KQCOMMON");
    b.name_length = sizeof component;
    ASSERT_EQ(dir(2, &b, component, name, value), install_done);
    EXPECT_STREQ(component, "COBOL");
    // A start on an open handle begins the list again under the same number, so a caller keeps one
    // handle to close and not two.
    EXPECT_EQ(b.handle, handle);

    char first[32], second[32];
    install_ver_block v = {20, 0, 0, sizeof first, sizeof second};
    EXPECT_EQ(ver(3, &v, first, second), install_bad_handle);
    ASSERT_EQ(ver(2, &v, first, second), install_done);
    const uint32_t versions = v.handle;
    // The list is first moved on to 9.0, so that the 8.0 answered by the second start shows a real
    // return to the beginning.
    v.first_length = sizeof first;
    ASSERT_EQ(ver(3, &v, first, second), install_done);
    EXPECT_STREQ(first, "9.0");
    v.first_length = sizeof first;
    ASSERT_EQ(ver(2, &v, first, second), install_done);
    EXPECT_STREQ(first, "8.0");
    // A start that finds nothing leaves a handle it did not open.
    ASSERT_EQ(plat_reg_key_delete(plat_reg_machine, "Software\\Harnwell\\Brevant\\8.0"), plat_reg_ok);
    ASSERT_EQ(plat_reg_key_delete(plat_reg_machine, kVersion), plat_reg_ok);
    v.first_length = sizeof first;
    EXPECT_EQ(ver(2, &v, first, second), install_no_more);
    // Only a handle opened by the failing call itself is closed by it. This one was open before,
    // so it stays valid and the close that follows succeeds.
    EXPECT_EQ(v.handle, versions);
    EXPECT_EQ(ver(4, &v, first, second), install_done);
    b.name_length = sizeof component;
    EXPECT_EQ(dir(2, &b, component, name, value), install_no_more);
    EXPECT_EQ(b.handle, handle);
    EXPECT_EQ(dir(4, &b, component, name, value), install_done);
}

TEST_F(InstallInfo, AnOpenedInstallKeyListsItsValuesButNoComponents)
{
    char component[] = "KQCOMMON", name[32], value[64];
    install_dir_block b = {20, 0, sizeof component, sizeof name, sizeof value};
    ASSERT_EQ(dir(1, &b, component, name, value), install_done);
    ASSERT_NE(b.handle, 0u);
    // Function 1 opens a single key, so there is no next component; the caller's name buffer is
    // left as it was.
    EXPECT_EQ(dir(3, &b, component, name, value), install_no_more);
    EXPECT_STREQ(component, "KQCOMMON");
    ASSERT_EQ(dir(5, &b, component, name, value), install_done);
    EXPECT_STREQ(name, "CONFIG");
    EXPECT_STREQ(value, "/opt/cfg");
    EXPECT_EQ(dir(4, &b, component, name, value), install_done);
    char missing[] = "NOINSTALL";
    EXPECT_EQ(dir(1, &b, missing, name, value), install_not_installed);
}

TEST_F(InstallInfo, AClosedHandleStaysClosedWhenAnotherIsOpened)
{
    // Each routine's handle, closed, then a new one opened (likely in the
    // freed record's place): the old handle word must not reach the new one.
    char first[32] = "9.0", second[32];
    // 4 is the length of "9.0" with its NUL, as here the buffer passes a name in and receives
    // none.
    install_ver_block v = {20, 0, 0, 4, sizeof second};
    ASSERT_EQ(ver(1, &v, first, second), install_done);
    const uint32_t stale = v.handle;
    ASSERT_EQ(ver(4, &v, first, second), install_done);
    // Several rounds give the allocator more chances to put a new record where the closed one was.
    for (uint8_t round = 0; round < 3; ++round) {
        install_ver_block fresh = {20, 0, 0, 4, sizeof second};
        ASSERT_EQ(ver(1, &fresh, first, second), install_done);
        install_ver_block old = {20, stale, 0, sizeof first, sizeof second};
        EXPECT_EQ(ver(5, &old, first, second), install_bad_handle);
        EXPECT_EQ(ver(4, &old, first, second), install_bad_handle);
        // The stale number came from the version routine and is also tried on the other two, so
        // none of the three may accept it.
        install_update_block u = {8, stale};
        EXPECT_EQ(update(4, &u, nullptr), install_bad_handle);
        char component[32], name[32], value[64];
        install_dir_block d = {20, stale, sizeof component, sizeof name, sizeof value};
        EXPECT_EQ(dir(4, &d, component, name, value), install_bad_handle);
        // A close that succeeds shows that the calls with the stale number did not close the new
        // handle in its place.
        EXPECT_EQ(ver(4, &fresh, first, second), install_done);   // still open
        // first also served as the output buffer of the calls above, so the version name is
        // written again for the next round.
        strcpy(first, "9.0");
    }
}

TEST_F(InstallInfo, AnAbsentValueNameIsRefusedNotRead)
{
    char component[] = "COBOL", value[64];
    install_dir_block b = {20, 0, 0, 0, sizeof value};
    // The null name is refused with a code before it is used; the registry calls below refuse it
    // by themselves too.
    EXPECT_EQ(dir(0, &b, component, nullptr, value), install_failed);
    uint32_t size = sizeof value;
    EXPECT_EQ(plat_reg_value_get(plat_reg_machine, "Software\\Harnwell\\Brevant\\9.0\\COBOL\\c1\\Install", nullptr,
                                 nullptr, value, &size),
              plat_reg_failed);
    EXPECT_EQ(plat_reg_value_delete(plat_reg_machine, "Software\\Harnwell\\Brevant\\9.0\\COBOL\\c1\\Install", nullptr),
              plat_reg_failed);
    // The delete without a name left the stored text whole, with the separators that only the
    // installation routines cut.
    EXPECT_EQ(get("Software\\Harnwell\\Brevant\\9.0\\COBOL\\c1\\Install", "WORK"), "D:\\w\\;");
}

TEST_F(InstallInfo, ASelectionWhoseKeyWasDeletedMakesNoKeyAgain)
{
    install_update_block u = {8, 0};
    ASSERT_EQ(update(2, &u, "9.0"), install_done);
    ASSERT_EQ(update(7, &u, "COBOL", "c1"), install_done);
    // This deletes the key that the handle still has selected.
    ASSERT_EQ(update(8, &u, "COBOL", "c1"), install_done);
    // Writing through the stale selection must fail and not bring the deleted key back, which the
    // check for c1 below confirms.
    EXPECT_EQ(update(9, &u, "WORK", "/w"), install_no_component);
    EXPECT_EQ(update(10, &u, "PATHX", "/p"), install_no_component);
    EXPECT_FALSE(exists("Software\\Harnwell\\Brevant\\9.0\\COBOL\\c1"));
    EXPECT_EQ(update(4, &u, nullptr), install_done);
}

namespace {

// Heap services for the race below: the lister's first allocation waits
// until the other thread's close has answered (300 ms at most), and freed
// blocks are filled with 0xDD and kept, so that a write into one shows.
struct kept_block {
    // One freed block that is held back. Its size is the usable size, which may be more than was
    // asked for, so the fill and the later check cover the same bytes.
    uint8_t* at;
    size_t size;
};
// The services as they were before the swap. pausing_alloc hands its requests to them, and the
// kept blocks are released through them at the end.
os_heap_services real_heap;
// The two threads meet through these flags: the lister sets the first from inside its allocation,
// and the closing thread sets the second once its close has returned.
std::atomic<bool> lister_paused, close_answered;
// Separate for each thread, so that only the lister pauses and an allocation made by the closing
// thread goes straight through.
thread_local bool pause_here;
std::mutex kept_lock;
std::vector<kept_block> kept;

void* pausing_alloc(size_t n)
{
    if (pause_here) {
        // Cleared before the wait, so that only the first allocation of the listing is held up.
        pause_here = false;
        lister_paused = true;
        // 30 waits of 10 ms. The limit is needed because a close that waits for the listing cannot
        // answer while the listing is paused here; without it the two threads would wait for each
        // other for ever.
        for (int i = 0; i < 30 && !close_answered; ++i)
            usleep(10000);
    }
    return real_heap.alloc(n);
}

void keeping_free(void* p)
{
    // The block does not go back to the heap, so its address is not handed out again and a late
    // write cannot be hidden by a new owner.
    size_t n = malloc_usable_size(p);
    memset(p, 0xDD, n);
    // Either thread may free a block, so the list needs the lock; the fill above touches only the
    // block being freed.
    std::lock_guard<std::mutex> hold(kept_lock);
    kept.push_back({static_cast<uint8_t*>(p), n});
}

} // namespace

// One thread lists a handle's values while another closes the handle: the
// close waits for the listing, which never touches the freed record.
TEST_F(InstallInfo, AHandleClosedWhileAnotherThreadListsIsNotUsedAfterItsFree)
{
    char component[] = "COBOL", name[32], value[64];
    install_dir_block b = {20, 0, 0, sizeof name, sizeof value};
    ASSERT_EQ(dir(1, &b, component, name, value), install_done);
    lister_paused = false;
    close_answered = false;
    // The services are swapped before the lister starts and put back after it is joined, so they
    // do not change while two threads use them.
    real_heap = os_heap_system;
    os_heap_system.alloc = pausing_alloc;
    os_heap_system.free = keeping_free;
    int listed = -1;
    std::thread lister([&] {
        pause_here = true;
        listed = dir(5, &b, component, name, value);
    });
    // Waits up to half a second for the lister to be inside its call. If the close came first, the
    // listing would meet a closed handle and the race would not be tested, hence the check of
    // lister_paused below.
    for (int i = 0; i < 500 && !lister_paused; ++i)
        usleep(1000);
    // The closer has its own block with the same handle, because the lister's thread is reading
    // and writing b.
    install_dir_block closer = {20, b.handle, 0, 0, 0};
    int closed = dir(4, &closer, component, name, value);
    close_answered = true;
    lister.join();
    os_heap_system = real_heap;

    EXPECT_TRUE(lister_paused);
    EXPECT_EQ(closed, install_done);
    EXPECT_EQ(listed, install_done);
    EXPECT_STREQ(name, "WORK");
    // A byte that is no longer 0xDD was written after its block was freed. Each block is released
    // for real only after it has been checked.
    for (const kept_block& k : kept) {
        size_t written = 0;
        for (size_t i = 0; i < k.size; ++i)
            written += k.at[i] != 0xDD;
        EXPECT_EQ(written, 0u) << "bytes written after the free";
        real_heap.free(k.at);
    }
    kept.clear();
}
