// Path composition, joining, classes, validation, splitting, the double-byte
// rules over separators, and the small copies.
#include <gtest/gtest.h>
#include <unistd.h>
#include <string.h>
#include <string>
#include "iface/cobol_text.h"
#include "iface/file_names.h"
#include "iface/filename_settings.h"
#include "iface/path_utils.h"
#include "iface/small_copies.h"
#include "iface/text_copy.h"
#include "memory/memory.h"
#include "platform/dbcs_lead.h"

namespace {

// Configures a double-byte code page for the life of the object.
struct code_page_set {
    // Initialized before the constructor body runs, so it holds the page that was set before the
    // change.
    int saved = plat_dbcs_code_page();
    explicit code_page_set(int code_page) { EXPECT_TRUE(plat_dbcs_set_code_page(code_page)); }
    ~code_page_set() { plat_dbcs_set_code_page(saved); }
};

// Points the global settings at its own values for as long as it lives, and puts the old pointer
// back before those values disappear.
struct devices_off {
    filename_tunables values = {'"', 0, 0, 0};
    const filename_tunables* saved = filename_tunables_now;
    devices_off() { filename_tunables_now = &values; }
    ~devices_off() { filename_tunables_now = saved; }
};

// A separator or dot is added only where the parts bring none: "dir\\" keeps its backslash, "C:"
// takes no separator and ".gnt" no second dot. Result 4 reports a base with a forbidden character,
// but the target still holds the composed text.
TEST(PathCompose, SeparatorsDotsAndValidity)
{
    struct { const char* dir; const char* base; const char* ext; int result; const char* want; } cases[] = {
        {"C", "prog", "cbl", 0, "C/prog.cbl"},   // a one-letter directory is a directory here
        {"dir\\", "x", "", 0, "dir\\x"},
        {"dir/", "x", "", 0, "dir/x"},
        {"dir", "", "", 0, "dir"},
        {"d", "x", ".gnt", 0, "d/x.gnt"},
        {"C:", "x", "y", 0, "C:x.y"},
        {"", "prog", "", 0, "prog"},
        {"dir", "", "cbl", 0, "dir/.cbl"},
        {"dir", "a:b", "", 4, "dir/a:b"},
        {"dir", "a|b", "", 4, "dir/a|b"},
        {"", "CON", "", 0, "CON"},               // a device is not validated
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.dir) + "|" + c.base + "|" + c.ext);
        char t[260];
        EXPECT_EQ(path_compose(t, c.dir, c.base, c.ext), c.result);
        EXPECT_STREQ(t, c.want);
    }
}

// Two limits apply. Base, dot and extension may reach 255 characters, so 252 + 1 + 3 = 256 raises;
// the whole path may reach 259, since the target of 260 bytes also holds the terminator.
TEST(PathCompose, LimitsOf256And260)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char t[260];
    std::string base252(252, 'b');
    // The _exit(0) runs only if nothing was raised, and its status then fails the expected 32.
    EXPECT_EXIT((path_compose(t, "", base252.c_str(), "cbl"), _exit(0)), ::testing::ExitedWithCode(32), "188");
    std::string base251(251, 'b');
    EXPECT_EQ(path_compose(t, "", base251.c_str(), "cbl"), 0);   // 255 characters
    EXPECT_EQ(strlen(t), 255u);
    // 259 characters fit the 260-byte target; 260 do not.
    std::string dir(3, 'd');
    // 3 + 1 + 255 = 259, the longest path accepted; a directory one character longer makes 260 and
    // raises.
    EXPECT_EQ(path_compose(t, dir.c_str(), base251.c_str(), "cbl"), 0);
    EXPECT_EQ(strlen(t), 259u);
    std::string dir4(4, 'd');
    EXPECT_EXIT((path_compose(t, dir4.c_str(), base251.c_str(), "cbl"), _exit(0)), ::testing::ExitedWithCode(32),
                "188");
}

// Leading separators of the name are dropped, even several or after an empty directory, and the
// one ending the directory is kept as it is. An empty name adds no separator.
TEST(PathJoin, SeparatorOnlyWhereNeeded)
{
    struct { const char* dir; const char* name; const char* want; } cases[] = {
        {"dir", "name", "dir/name"},
        {"dir/", "/name", "dir/name"},
        {"dir\\", "\\\\name", "dir\\name"},
        {"C:", "name", "C:name"},
        {"", "/name", "name"},
        {"dir", "", "dir"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.dir) + "|" + c.name);
        char t[64];
        EXPECT_EQ(path_join(t, c.dir, c.name), t);
        EXPECT_STREQ(t, c.want);
    }
    char in_place[64] = "base";
    // The target may be the directory's own buffer, which is then extended in place.
    EXPECT_STREQ(path_join(in_place, in_place, "x"), "base/x");
}

// Results are 0 for an ordinary name, 1 for a drive, 2 for a device, pipe or redirection, and 3
// for three or more dots before a separator. "LPT1" is a device, but "LPT10" and "LPTN" are not:
// one digit must follow, with nothing after it but a colon.
TEST(FilenameClassify, DevicesDrivesPipesAndDots)
{
    struct { const char* name; int result; int advanced; } cases[] = {
        {"LPT1", 2, 0}, {"lpt1:", 2, 0}, {"\\CON", 2, 0}, {"/con", 2, 0}, {"STDERR", 2, 0},
        {"COM3", 2, 0}, {":CE", 2, 0}, {"nul", 2, 0},
        {"LPT10", 0, 0}, {"LPTN", 0, 0}, {"CONX", 0, 0}, {"STDOUTX", 0, 0},
        {"C:x", 1, 2}, {"z:", 1, 2},
        {"...\\x", 3, 0}, {".../x", 3, 0}, {"....\\x", 3, 0},
        {"...", 0, 0}, {"..", 0, 0}, {"...x", 0, 0}, {".profile", 0, 0},
        {"|sort", 2, 0}, {">out", 2, 0}, {"<in", 2, 0},
        {"a", 0, 0}, {"1:", 0, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const char* p = c.name;
        EXPECT_EQ(filename_classify(&p, int(strlen(c.name))), c.result);
        // The pointer moves past the two characters of a drive prefix and stays put for the other
        // results.
        EXPECT_EQ(p, c.name + c.advanced);
    }
}

TEST(FilenameClassify, DeviceDetectionOff)
{
    devices_off off;
    for (const char* name : {"LPT1", "CON", "STDERR", "\\NUL"}) {
        SCOPED_TRACE(name);
        const char* p = name;
        EXPECT_EQ(filename_classify(&p, int(strlen(name))), 0);
    }
    // Pipes are recognized by their first character, apart from the device names, and so still
    // give 2.
    const char* pipe = "|sort";
    EXPECT_EQ(filename_classify(&pipe, 5), 2);
}

// Takes the class that filename_classify returns, with 1 meaning refused. Class 0 accepts a
// doubled separator at the very start, as in "\\\\server\\share", but not further on nor when
// tripled; after a drive, class 1, it is refused there too. Classes 2 and 3 are refused, and so is
// an empty name.
TEST(FilenameValidate, ComponentsAndSeparators)
{
    struct { int name_class; const char* name; int result; } cases[] = {
        {0, "a\\\\b", 1}, {0, "a//b", 1},
        {0, "\\\\server\\share", 0}, {0, "//server/share", 0},
        {1, "\\\\x", 1}, {1, "\\x", 0},
        {0, "dir\\", 0}, {0, "\\", 0}, {0, "/", 0},
        {0, "a:b", 1}, {0, "a<b", 1}, {0, "a>b", 1}, {0, "a|b", 1}, {0, "a\"b", 1},
        {0, "dir/sub/name.ext", 0}, {0, "\\\\\\x", 1},
        {2, "CON", 1}, {3, "x", 1}, {0, "", 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(filename_validate(c.name_class, c.name, int(strlen(c.name))), c.result);
    }
    // The length is written out because strlen would stop at the NUL and hide the case.
    EXPECT_EQ(filename_validate(0, "ab\0c", 4), 1);   // a NUL within the length
}

struct split_case {
    const char* name;
    const char* dir;
    const char* base;
    const char* ext;
};

// Passes its own buffer and expects the same pointer back; the parts are terminated strings of
// their own. A failed ASSERT leaves this helper only, so the remaining cases still run.
void check_split(const split_case& c)
{
    SCOPED_TRACE(c.name);
    char* d = nullptr;
    char* b = nullptr;
    char* e = nullptr;
    char buffer[300];
    ASSERT_EQ(filename_split(c.name, buffer, &d, &b, &e), buffer);
    EXPECT_STREQ(d, c.dir);
    EXPECT_STREQ(b, c.base);
    EXPECT_STREQ(e, c.ext);
}

// The last dot divides, so "a.b.c" gives "a.b" and "c", but a leading dot belongs to the base. A
// lone final dot yields the extension ".", which keeps "name." apart from "name". Dot names,
// devices and pipes go whole into the directory part, and "C:" alone loses its colon while
// "C:name" keeps it.
TEST(FilenameSplit, DirectoryBaseAndExtension)
{
    split_case cases[] = {
        {"C:\\dir\\name.ext", "C:\\dir\\", "name", "ext"},
        {"/usr/lib/prog.gnt", "/usr/lib/", "prog", "gnt"},
        {"name.", "", "name", "."},
        {"name", "", "name", ""},
        {".profile", "", ".profile", ""},
        {"a.b.c", "", "a.b", "c"},
        {"..", "..", "", ""},
        {"dir/..", "dir/..", "", ""},
        {"CON", "CON", "", ""},
        {"|sort -r", "|sort -r", "", ""},
        {"C:", "C", "", ""},
        {"C:name", "C:", "name", ""},
        {"dir/", "dir/", "", ""},
        {"...", "...", "", ""},
    };
    for (auto& c : cases)
        check_split(c);
}

TEST(FilenameSplit, FailuresReleaseTheirBuffer)
{
    // Allocated buffers: the leak check of the sanitizer build sees a buffer
    // that a failure keeps.
    for (const char* name : {"...\\x", "a\\\\b", "a<b", "dir/a:b", ""}) {
        SCOPED_TRACE(name);
        // The part pointers may be null when the caller does not want them.
        EXPECT_EQ(filename_split(name, nullptr, nullptr, nullptr, nullptr), nullptr);
    }
    char* d = nullptr;
    char* e = nullptr;
    // With no buffer passed the split allocates one, and the parts point into it. The caller owns
    // the returned pointer and must free it after the last use of the parts.
    char* own = filename_split("x/y.z", nullptr, &d, nullptr, &e);
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(d, "x/");
    EXPECT_STREQ(e, "z");
    mem_free_core(own, nullptr, 0);
}

// The same bound as for composed paths: 259 characters pass and 260 raise.
TEST(FilenameSplit, NamesOf260CharactersRaise188)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string n259(259, 'n');
    char buffer[300];
    EXPECT_EQ(filename_split(n259.c_str(), buffer, nullptr, nullptr, nullptr), buffer);
    std::string n260(260, 'n');
    EXPECT_EXIT((filename_split(n260.c_str(), buffer, nullptr, nullptr, nullptr), _exit(0)),
                ::testing::ExitedWithCode(32), "188");
}

// Unlike filename_split, this gives positions inside the name itself. The colon or separator stays
// with the directory, so in "a:b" the base starts at offset 2. For "name." the extension points at
// the end of the text, while for "name" it is null; a pipe is all directory, with its base at the
// end.
TEST(FilenameSplitPointers, PartsWithoutCopying)
{
    struct { const char* name; int dir; int base; int ext; } cases[] = {   // offsets, -1 for none
        {"dir/name.ext", 0, 4, 9},
        {"name", -1, 0, -1},
        {"name.", -1, 0, 5},
        {"|pipe", 0, 5, -1},
        {"a:b", 0, 2, -1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const char* end = c.name + strlen(c.name);
        // A value that is neither null nor inside the name, so a null found afterwards must have
        // been stored by the call.
        const char* d = reinterpret_cast<const char*>(1);
        const char* b = nullptr;
        const char* e = reinterpret_cast<const char*>(1);
        EXPECT_EQ(filename_split_pointers(c.name, end, &d, &b, &e, int(strlen(c.name))), 0);
        EXPECT_EQ(d, c.dir < 0 ? nullptr : c.name + c.dir);
        EXPECT_EQ(b, c.name + c.base);
        EXPECT_EQ(e, c.ext < 0 ? nullptr : c.name + c.ext);
    }
}

// Scanning goes by characters from the start of the text, since 0x5C can be recognized as a trail
// byte only from the lead byte before it.
TEST(DoubleByteNames, ATrailByteOf0x5CIsNoSeparator)
{
    code_page_set sjis(932);
    // 0x81 0x5C is one character of code page 932; its second byte is '\'.
    const char name[] = "d\\\x81\x5C.txt";
    char* d = nullptr;
    char* b = nullptr;
    char* e = nullptr;
    char buffer[64];
    ASSERT_EQ(filename_split(name, buffer, &d, &b, &e), buffer);
    EXPECT_STREQ(d, "d\\");
    EXPECT_STREQ(b, "\x81\x5C");
    EXPECT_STREQ(e, "txt");
    EXPECT_EQ(filename_validate(0, "\x81\x5C\\\x81\x5C", 5), 0);   // no doubled separator
    // The length ends after a lead byte whose second half is missing, and half a character is
    // refused.
    EXPECT_EQ(filename_validate(0, "a\x81", 2), 1);                 // a lead byte cut by the length
    char t[260];
    // A plain test of the last byte would take the 0x5C for a separator and leave out the "/".
    EXPECT_EQ(path_compose(t, "\x81\x5C", "x", ""), 0);          // the directory does not end in '\'
    EXPECT_STREQ(t, "\x81\x5C/x");
    EXPECT_STREQ(path_join(t, "\x81\x5C", "y"), "\x81\x5C/y");
    EXPECT_STREQ(path_join(t, "a\\", "y"), "a\\y");
    char separators[] = {'\\', '/'};
    // The result is the offset of "/"; the 0x5C at offset 1 is passed over although "\\" is among
    // the separators.
    EXPECT_EQ(cob_text_to_cstr("\x81\x5C/x", 4, separators, 2, cobol_text_search), 2);
}

// The same bytes as in the test above, now split at the 0x5C, so the rest is ".txt", whose leading
// dot makes it a base and not an extension.
TEST(DoubleByteNames, SingleByteModeTakesEveryByteAsACharacter)
{
    code_page_set none(0);
    const char name[] = "d\\\x81\x5C.txt";
    char* d = nullptr;
    char* b = nullptr;
    char buffer[64];
    ASSERT_EQ(filename_split(name, buffer, &d, &b, nullptr), buffer);
    EXPECT_STREQ(d, "d\\\x81\\");
    EXPECT_STREQ(b, ".txt");
}

// The width decides how many low digits are written: 123456 at width 3 gives "456", 42 at width 5
// is padded to "00042", and width 0 writes nothing.
TEST(SmallCopies, DigitsAndNullSafeCopy)
{
    struct { uint32_t value; int width; const char* want; } cases[] = {
        {42, 5, "00042"}, {123456, 3, "456"}, {0, 2, "00"}, {4294967295u, 10, "4294967295"}, {7, 0, ""},
    };
    for (auto& c : cases) {
        char t[16];
        // Zeroed so that the text ends right after the digits when it is compared as a string.
        memset(t, 0, sizeof t);
        uint_to_digits(c.value, t, c.width);
        EXPECT_STREQ(t, c.want);
    }
    char t[4] = "abc";
    // A null source or target makes the copy do nothing, so the text is still "abc" afterwards.
    mem_copy_nonnull(t, nullptr, 3);
    mem_copy_nonnull(nullptr, "xyz", 3);
    EXPECT_STREQ(t, "abc");
    // Copies two bytes, so the "c" and the terminator stay.
    mem_copy_nonnull(t, "xyz", 2);
    EXPECT_STREQ(t, "xyc");
}

}  // namespace

namespace {

// A database file facility that records what it was handed.
std::string facility_seen;
// Base and extension point at the terminator of "db" and so read as empty strings. A false return
// stands for a refusal, which filename_split turns into a null result.
bool facility_split(const char* name, char* buffer, char** directory, char** base, char** extension)
{
    facility_seen = name;
    if (strcmp(name, "sql://refused") == 0)
        return false;
    strcpy(buffer, "db");
    *directory = buffer;
    *base = buffer + 2;
    *extension = buffer + 2;
    return true;
}
// Notes the capacity it was given, from which the test can see how much of the field was handed
// over.
void facility_directory(char* buffer, int capacity)
{
    facility_seen = "dir " + std::to_string(capacity);
    strcpy(buffer, "dbdir");
}
// Takes the rest of the list as one entry and leaves the cursor on the terminator, so a ";" does
// not divide it.
bool facility_list(const char** cursor, char* target, int)
{
    strcpy(target, *cursor);
    *cursor += strlen(*cursor);
    return true;
}

// The old table is saved by the member initializer before the constructor body replaces it, and
// comes back even when an ASSERT ends the test early.
struct facility_present {
    dbfh_name_ops saved = dbfh_names;
    facility_present() { dbfh_names = {facility_directory, facility_list, facility_split, nullptr, nullptr}; }
    ~facility_present() { dbfh_names = saved; }
};

TEST(SqlNames, OrdinaryRulesWhileTheFacilityIsAbsent)
{
    // A precondition: with a facility installed, the calls below would take the other path.
    ASSERT_FALSE(dbfh_facility_ready());
    char* d = nullptr;
    char* b = nullptr;
    char buffer[64];
    // "sql:" is not a drive (four letters), so ':' and '/' are refused.
    EXPECT_EQ(filename_split("sql://db/table", buffer, &d, &b, nullptr), nullptr);
    char dir[] = "sql://x   ";
    // The length covers the trailing blanks, which are cut off, and the text is terminated in
    // place.
    EXPECT_EQ(kQ_directory_to_internal(10, dir), 0);
    EXPECT_STREQ(dir, "sql://x");
}

TEST(SqlNames, HandedToTheFacilityWhenPresent)
{
    facility_present present;
    char* d = nullptr;
    char* b = nullptr;
    char* e = nullptr;
    char* own = filename_split("sql://db/table", nullptr, &d, &b, &e);
    ASSERT_NE(own, nullptr);
    // The name arrives whole, with no ordinary splitting or validation applied to it first.
    EXPECT_EQ(facility_seen, "sql://db/table");
    EXPECT_STREQ(d, "db");
    mem_free_core(own, nullptr, 0);
    EXPECT_EQ(filename_split("sql://refused", nullptr, &d, &b, &e), nullptr);   // released by the split
    char dir[] = " sql://x      ";
    EXPECT_EQ(kQ_directory_to_internal(int(strlen(dir)), dir), 0);
    // The leading blank is skipped before the call, so the capacity is one less than the length of
    // the field, while the result still lands at its start.
    EXPECT_EQ(facility_seen, "dir " + std::to_string(strlen(" sql://x      ") - 1));
    EXPECT_STREQ(dir, "dbdir");
    const char* list = "sql://a;b";
    const char* cursor = list;
    uint32_t state = 0;
    char target[64];
    path_list_next(&cursor, target, sizeof target, &state);
    // The ";" would end an entry in an ordinary list; here the facility's reader decides and takes
    // everything.
    EXPECT_STREQ(target, "sql://a;b");
    EXPECT_EQ(state, 0x102u);
}

}  // namespace
