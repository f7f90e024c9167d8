// The file-backed registry: names matched without regard to case and kept
// as given, values in written order through escapes, subkeys in folded
// order, refused names that touch nothing, and deletion of whole trees.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "platform/registry.h"
#include "support/temp_registry.h"

namespace fs = std::filesystem;

namespace {

class Registry : public TempRegistry {};

// Asks for index 0, 1, 2 and so on until the answer is not ok. The end of the list and a failure
// look the same here, so a key that cannot be listed gives an empty vector.
std::vector<std::string> subkeys(const char* key)
{
    std::vector<std::string> names;
    char name[300];
    for (uint32_t i = 0;; ++i) {
        // The size word is both input and output: it goes in as the room in the buffer, so it is
        // set afresh for each call.
        uint32_t n = sizeof name;
        if (plat_reg_subkey_at(plat_reg_machine, key, i, name, &n) != plat_reg_ok)
            return names;
        names.push_back(name);
    }
}

// Lists value names in the order the registry reports them, stopping at the first answer that is
// not ok. The data is fetched but dropped, so a value with more than 300 bytes of data could end
// the list early.
std::vector<std::string> value_names(const char* key)
{
    std::vector<std::string> names;
    char name[300], data[300];
    for (uint32_t i = 0;; ++i) {
        uint32_t n = sizeof name, size = sizeof data;
        if (plat_reg_value_at(plat_reg_machine, key, i, name, &n, nullptr, data, &size) != plat_reg_ok)
            return names;
        names.push_back(name);
    }
}

} // namespace

TEST_F(Registry, HivesLiveUnderTheNamedDirectoryAndNamesFoldButKeepTheirSpelling)
{
    put("Software\\Maker", "Path", "one");
    // The same key and value name in the other hive; the two reads further down show that neither
    // write touched the other.
    put("Software\\Maker", "Path", "user", plat_reg_string, plat_reg_user);
    EXPECT_TRUE(fs::is_directory(root + "/HKLM/Software/Maker"));
    EXPECT_TRUE(fs::is_directory(root + "/HKCU/Software/Maker"));
    EXPECT_EQ(plat_reg_key_create(plat_reg_machine, "SOFTWARE\\maker"), plat_reg_exists);
    // Looks at the disk itself, since a second directory differing only in case would make later
    // folded lookups ambiguous.
    EXPECT_FALSE(fs::exists(root + "/HKLM/SOFTWARE"));
    EXPECT_EQ(get("software\\MAKER", "PATH"), "one");
    EXPECT_EQ(get("Software\\Maker", "Path", plat_reg_user), "user");
    // A second write under another spelling replaces the value and keeps the first spelling.
    put("Software\\Maker", "PATH", "two");
    EXPECT_EQ(value_names("Software\\Maker"), std::vector<std::string>{"Path"});
    EXPECT_EQ(get("Software\\Maker", "path"), "two");
}

TEST_F(Registry, ValuesKeepTheirWrittenOrderAndEveryByteThroughTheEscapes)
{
    // Holds the characters that matter to the values file: tab parts the fields, newline ends a
    // line and backslash starts an escape. The space after \x7f ends that escape before the e of
    // "end", which is a hex digit.
    const std::string odd = "tab\there\nline\\back\r\x01\x7f end";
    put("K", "b", "1");
    put("K", "a", odd.c_str(), plat_reg_expandable);
    put("K", "c", "3");
    uint32_t word = 0xDEADBEEF;
    // A backslash is allowed in a value name, though in a key path it separates the parts.
    ASSERT_EQ(plat_reg_value_set(plat_reg_machine, "K", "d\\name", plat_reg_dword, &word, 4), plat_reg_ok);
    // Writing b again must change its data in place: the order stays b, a, c, d\name and b does
    // not move to the end.
    put("K", "b", "again");
    EXPECT_EQ(value_names("K"), (std::vector<std::string>{"b", "a", "c", "d\\name"}));

    char data[100];
    uint32_t size = sizeof data, type = 0;
    ASSERT_EQ(plat_reg_value_get(plat_reg_machine, "K", "A", &type, data, &size), plat_reg_ok);
    EXPECT_EQ(type, uint32_t(plat_reg_expandable));
    // The reported size counts the terminating zero: 25 characters of text give 26.
    EXPECT_EQ(size, odd.size() + 1);
    EXPECT_EQ(std::string(data), odd);
    uint32_t back = 0;
    // The size word still holds 26 from the read before, so it is set again to the room in the
    // four-byte target.
    size = 4;
    ASSERT_EQ(plat_reg_value_get(plat_reg_machine, "K", "D\\NAME", &type, &back, &size), plat_reg_ok);
    EXPECT_EQ(type, uint32_t(plat_reg_dword));
    EXPECT_EQ(back, word);

    // One line per value, and no temporary file is left behind.
    std::ifstream in(root + "/HKLM/K/.values");
    std::stringstream text;
    text << in.rdbuf();
    const std::string lines = text.str();
    // Five writes leave four lines, because b was replaced, and the newline inside the odd text is
    // stored as an escape, not as a line end.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4);
    int files = 0;
    for (auto& e : fs::directory_iterator(root + "/HKLM/K"))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST_F(Registry, ASmallBufferIsToldTheSizeAndMissingThingsAreMissing)
{
    put("K", "v", "12345");
    char data[4];
    uint32_t size = sizeof data;
    EXPECT_EQ(plat_reg_value_get(plat_reg_machine, "K", "v", nullptr, data, &size), plat_reg_too_small);
    // Five characters and the terminating zero need 6 bytes, so a caller can allocate that much
    // and ask again.
    EXPECT_EQ(size, 6u);
    size = sizeof data;
    EXPECT_EQ(plat_reg_value_get(plat_reg_machine, "K", "w", nullptr, data, &size), plat_reg_missing);
    EXPECT_EQ(plat_reg_value_get(plat_reg_machine, "None", "v", nullptr, data, &size), plat_reg_missing);
    // Setting a value does not create its key: the key must exist first.
    EXPECT_EQ(plat_reg_value_set(plat_reg_machine, "None", "v", plat_reg_string, "x", 1), plat_reg_missing);
    EXPECT_EQ(plat_reg_value_delete(plat_reg_machine, "K", "w"), plat_reg_missing);
    EXPECT_EQ(plat_reg_value_delete(plat_reg_machine, "K", "V"), plat_reg_ok);
    EXPECT_EQ(get("K", "v"), "<none>");
}

TEST_F(Registry, SubkeysListInFoldedNameOrder)
{
    // Creating P\beta also creates the parent P. In plain byte order ALPHA2 would come before
    // Alpha, as L sorts below l; folded, alpha is a prefix of alpha2 and comes first.
    for (const char* k : {"P\\beta", "P\\Alpha", "P\\gamma", "P\\ALPHA2"})
        ASSERT_EQ(plat_reg_key_create(plat_reg_machine, k), plat_reg_ok);
    EXPECT_EQ(subkeys("P"), (std::vector<std::string>{"Alpha", "ALPHA2", "beta", "gamma"}));
}

TEST_F(Registry, RefusedKeyNamesTouchNothing)
{
    ASSERT_EQ(plat_reg_key_create(plat_reg_machine, "Keep\\Me"), plat_reg_ok);
    // Covers dot names, empty parts (doubled, leading or trailing backslash), a control character,
    // a slash, and the name of the file that holds a key's values.
    for (const char* bad : {"..", "Keep\\..", "Keep\\..\\..", "Keep\\\\Me", "\\Keep", "Keep\\", "Ke\x01y", "a/b",
                            "Keep\\.values", "."}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(plat_reg_key_create(plat_reg_machine, bad), plat_reg_failed);
        EXPECT_FALSE(plat_reg_key_exists(plat_reg_machine, bad));
        // Only success is ruled out here; which refusal code a bad name gets from a delete is left
        // open.
        EXPECT_NE(plat_reg_key_delete(plat_reg_machine, bad), plat_reg_ok);
        EXPECT_EQ(plat_reg_value_set(plat_reg_machine, bad, "v", plat_reg_string, "x", 1), plat_reg_missing);
    }
    EXPECT_TRUE(plat_reg_key_exists(plat_reg_machine, "Keep\\Me"));
    EXPECT_TRUE(fs::is_directory(root + "/HKLM/Keep/Me"));
    // The hive directory is the one entry under the root, so no name with dots made anything
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
    // The hive itself is never deleted.
    EXPECT_EQ(plat_reg_key_delete(plat_reg_machine, ""), plat_reg_failed);
}

TEST_F(Registry, DeletingAKeyTakesEverythingUnderIt)
{
    put("A\\B\\C", "v", "1");
    put("A\\B", "v", "2");
    put("A\\D", "v", "3");
    // Deleted under another spelling, with both a value and a subkey inside; the sibling A\D must
    // survive.
    EXPECT_EQ(plat_reg_key_delete(plat_reg_machine, "a\\b"), plat_reg_ok);
    EXPECT_FALSE(plat_reg_key_exists(plat_reg_machine, "A\\B"));
    EXPECT_EQ(get("A\\D", "v"), "3");
    EXPECT_EQ(plat_reg_key_delete(plat_reg_machine, "A\\B"), plat_reg_missing);
}

TEST_F(Registry, ALinkedDirectoryInAHiveIsNoKeySoNothingOutsideIsReachedOrDeleted)
{
    // A directory outside the hive, linked into it under a key's place.
    const std::string outside = root + "/outside";
    fs::create_directories(outside + "/Inner");
    std::ofstream(outside + "/keep.txt") << "keep";
    put("Software\\Maker", "v", "1");
    fs::create_directory_symlink(outside, root + "/HKLM/Software/Maker/Linked");
    // The link by its exact name, by a folded name, and a real directory reached through it: each
    // way in must be closed.
    for (const char* key : {"Software\\Maker\\Linked", "Software\\Maker\\linked", "Software\\Maker\\Linked\\Inner"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(plat_reg_key_exists(plat_reg_machine, key));
        EXPECT_EQ(plat_reg_key_delete(plat_reg_machine, key), plat_reg_missing);
    }
    EXPECT_EQ(subkeys("Software\\Maker"), std::vector<std::string>{});
    EXPECT_EQ(plat_reg_key_create(plat_reg_machine, "Software\\Maker\\Linked\\New"), plat_reg_failed);
    EXPECT_FALSE(fs::exists(outside + "/New"));
    // Deleting the tree above the link has to remove the link itself; following it would delete
    // the directory it points to.
    EXPECT_EQ(plat_reg_key_delete(plat_reg_machine, "Software"), plat_reg_ok);
    EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
    EXPECT_TRUE(fs::is_directory(outside + "/Inner"));
}

TEST_F(Registry, ALineThatIsNotWellFormedIsDroppedAndTheOthersRead)
{
    put("K", "first", "1");
    {
        // Opened for appending, so the good line already written stays in front of the bad ones.
        std::ofstream out(root + "/HKLM/K/.values", std::ios::app);
        // Three lines: an unknown type, an escape that does not exist (\q), and a good one.
        // Reading must go on past the first two to find "last".
        out << "bogus\tname\tdata\nstring\tbad\\q\tx\nstring\tlast\t2\n";
    }
    EXPECT_EQ(value_names("K"), (std::vector<std::string>{"first", "last"}));
}

// A value name holds no control character, as a key name does not: such a
// name is refused, and one found in a values file (raw, or as an escape such
// as "\x00") is read as absent, so no listing shows a name that no lookup
// finds.
TEST_F(Registry, ValueNamesWithControlCharactersAreRefusedAndReadAsAbsent)
{
    put("K", "first", "1");
    // Set, get and delete all answer failed, not missing, so a caller can tell a refused name from
    // an absent value.
    for (const char* name : {"tab\there", "line\n", "bell\x07", "del\x7f"}) {
        EXPECT_EQ(plat_reg_value_set(plat_reg_machine, "K", name, plat_reg_string, "x", 1), plat_reg_failed) << name;
        char data[8];
        uint32_t size = sizeof data;
        EXPECT_EQ(plat_reg_value_get(plat_reg_machine, "K", name, nullptr, data, &size), plat_reg_failed) << name;
        EXPECT_EQ(plat_reg_value_delete(plat_reg_machine, "K", name), plat_reg_failed) << name;
    }
    {
        std::ofstream out(root + "/HKLM/K/.values", std::ios::app);
        // The doubled backslash puts the four characters \x00 in the file, so the zero appears
        // only once the escape is decoded.
        out << "string\tnul\\x00hidden\tx\n";
        // The length is given because the text holds a real zero: 6 + 1 + 3 + 1 + 3 + 1 + 1 + 1 =
        // 17 bytes. Without it the string would stop after "nul".
        out << std::string("string\tnul\0raw\tx\n", 17);
        out << "string\tesc\\x09aped\tx\nstring\tlast\t2\n";
    }
    EXPECT_EQ(value_names("K"), (std::vector<std::string>{"first", "last"}));
    // A name cut off at its zero would answer to "nul", so this must find nothing.
    EXPECT_EQ(get("K", "nul"), "<none>");
    put("K", "first", "again");   // a rewrite keeps only the readable values
    EXPECT_EQ(value_names("K"), (std::vector<std::string>{"first", "last"}));
}

// Null where a buffer, size word or text belongs is refused, not followed.
TEST_F(Registry, NullArgumentsAreRefused)
{
    // Gives K a subkey and that subkey a value, so index 0 exists in both listings and a failure
    // can come only from the null argument.
    put("K\\Sub", "v", "12345");
    char text[16];
    uint32_t size = sizeof text;
    // The calls run as the array is filled; the loop afterwards only compares their results.
    const struct {
        const char* what;
        int result;
    } cases[] = {
        {"a value without its size word", plat_reg_value_get(plat_reg_machine, "K\\Sub", "v", nullptr, text, nullptr)},
        {"a subkey without a name buffer", plat_reg_subkey_at(plat_reg_machine, "K", 0, nullptr, &size)},
        {"a subkey without its size word", plat_reg_subkey_at(plat_reg_machine, "K", 0, text, nullptr)},
        {"a value set from a null text", plat_reg_value_set(plat_reg_machine, "K\\Sub", "v", plat_reg_string, nullptr, 3)},
        {"a listed value without a name buffer",
         plat_reg_value_at(plat_reg_machine, "K\\Sub", 0, nullptr, &size, nullptr, text, &size)},
        {"a listed value without its name size",
         plat_reg_value_at(plat_reg_machine, "K\\Sub", 0, text, nullptr, nullptr, text, &size)},
        {"a listed value without its data size",
         plat_reg_value_at(plat_reg_machine, "K\\Sub", 0, text, &size, nullptr, text, nullptr)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, plat_reg_failed) << c.what;
    // The refused write from a null text must leave the old value whole.
    EXPECT_EQ(get("K\\Sub", "v"), "12345");
}

TEST_F(Registry, WritersInParallelLoseNoValue)
{
    ASSERT_EQ(plat_reg_key_create(plat_reg_machine, "Shared"), plat_reg_ok);
    constexpr int kThreads = 4, kEach = 10;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t] {
            // Each name carries its thread and round, such as v2_7, so no write replaces another
            // and 4 threads of 10 rounds must leave 40 values. The values of a key share one file,
            // so two writers starting from the same old contents would lose one of the additions.
            for (int i = 0; i < kEach; ++i) {
                std::string name = "v" + std::to_string(t) + "_" + std::to_string(i);
                plat_reg_value_set(plat_reg_machine, "Shared", name.c_str(), plat_reg_string, name.data(),
                                   uint32_t(name.size()));
            }
        });
    for (auto& w : writers)
        w.join();
    // The results of the writes are not checked in the threads; a failed or lost one shows up here
    // as a count below 40.
    EXPECT_EQ(value_names("Shared").size(), size_t(kThreads * kEach));
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(get("Shared", ("v" + std::to_string(t) + "_9").c_str()), "v" + std::to_string(t) + "_9");
}
