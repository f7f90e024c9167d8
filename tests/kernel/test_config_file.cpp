// The configuration file: its statements against a scratch copy of the
// tunable block, the reading of whole files (long lines, the error report),
// the choice of the file, and the start-up steps that queue and apply its
// environment settings, raise its error and find the binary block.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <string>
#include <vector>
#include "iface/environment.h"
#include "kernel/config_file.h"
#include "kernel/run_time_errors.h"
#include "kernel/run_time_start.h"
#include "memory/memory.h"
#include "os/installation_info.h"
#include "platform/text_file.h"
#include "support/fake_tracer_session.h"
#include "support/temp_registry.h"

namespace fs = std::filesystem;

namespace {

// Holds what record_env received, in call order. It is a global because record_env is passed as a
// plain function pointer and has no other place to leave its result, so a test that looks at one
// statement clears it first.
std::vector<std::string> env_texts;

// Takes the place of the queueing callback, so a setenv statement can be checked without touching
// the real queue. The text is copied into a std::string, so the entry does not depend on the
// caller's buffer, and the 0 returned lets the statement succeed.
int record_env(const char* text)
{
    env_texts.push_back(text);
    return 0;
}

// Keeps two copies of the live tunable block. Statements run through line() and read() write to
// storage, which starts each test equal to the live block, while saved is there to put the live
// block back after tests that call rt_config_load, which takes no storage of its own.
class ConfigFile : public TempRegistry {
protected:
    // Aligned to four bytes because the tunable functions work on it in place; saved is only
    // copied with memcpy and needs no alignment.
    alignas(4) uint8_t storage[rt_tunable_block_size];
    uint8_t saved[rt_tunable_block_size];

    // The base class is set up first and torn down last, because root and the registry entries
    // that the helpers below write come from it.
    void SetUp() override
    {
        TempRegistry::SetUp();
        memcpy(saved, rt_tunables_block, sizeof saved);
        memcpy(storage, rt_tunables_block, sizeof storage);
        env_texts.clear();
        // These variables steer the choice of file, so a value left in the shell that runs the
        // tests would change which file the reader picks.
        for (const char* name : {"COBCONFIG", "COBCONFIG_", "COBDIR", "KQNXVER", "COBCONFIG.BLOCK"})
            plat_env_unset(name);
        install_info_tidy();
    }
    void TearDown() override
    {
        for (const char* name : {"COBCONFIG", "COBCONFIG_", "COBDIR"})
            plat_env_unset(name);
        install_info_tidy();
        // Undoes what a load wrote to the live block even when a failed ASSERT left the test body
        // early, so the next SetUp does not copy changed values into both arrays.
        memcpy(rt_tunables_block, saved, sizeof saved);
        TempRegistry::TearDown();
    }

    // Runs one statement against the scratch storage. The result is 0 for a statement that is
    // accepted or has nothing to do, and 79 for one that is refused.
    int line(const std::string& text) { return rt_config_line(text.c_str(), storage, rt_tunable_store, record_env); }
    // Reads from the scratch storage and not from the live block. The index is the number written
    // in the statement's brackets, counted from zero, so cobol_switch(63) is read back with index
    // 63.
    uint32_t value(rt_tunable_slot slot, uint32_t index = 0)
    {
        return rt_tunable_read(storage, rt_tunable_table[slot], index);
    }
    // The temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file before the path is returned. Writing the same name again replaces the earlier content,
    // which the tests with a loop rely on.
    std::string file(const std::string& name, const std::string& text)
    {
        std::string path = root + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    // Reads the file into the scratch storage: the result, and the path and line counter after.
    int read(std::string path, int* counter, std::string* chosen = nullptr)
    {
        // The buffer works both ways: a path put in is opened as given, an empty one asks the
        // reader to choose, and the chosen path is read back from it. Zero filling and copying at
        // most one byte less than its size keep it terminated.
        char buffer[rt_config_path_size] = {};
        strncpy(buffer, path.c_str(), sizeof buffer - 1);
        int rc = rt_config_read(storage, rt_tunable_store, record_env, buffer, counter);
        if (chosen)
            *chosen = buffer;
        return rc;
    }
    void install_config_dir(const std::string& dir)
    {
        // The installation's directory is found in two steps, the default version first and then
        // that version's own key, so both values must be present and name the same version.
        put("Software\\Harnwell\\Brevant", "DefaultVersion", "9.0");
        put("Software\\Harnwell\\Brevant\\9.0\\KQCOMMON\\Install", "CONFIG", dir.c_str());
    }
};

} // namespace

// The cases share one storage and run in order, so the value expected after a refused statement is
// the one an earlier accepted statement left. For example isam_block_size takes 1024, and the
// refused 256 after it must still read as 1024. Moving or removing a case changes what later ones
// expect.
TEST_F(ConfigFile, SetStatementsCheckNameIndexAndValue)
{
    // Where the statement's own index is out of range, index names a neighbour that must stay
    // untouched: cobol_switch(64) is refused and switch 63 is read to see that it is still 0.
    // Numbers follow C, so 0x10 gives 16 and 010 gives 8, and '\047' is the octal code of the
    // apostrophe.
    struct { const char* text; int rc; rt_tunable_slot slot; uint32_t index; uint32_t expect; } cases[] = {
        {"set max_file_handles = 10", 79, tn_max_file_handles, 0, 0},      // below 20
        {"set max_file_handles = 20", 0, tn_max_file_handles, 0, 20},
        {"set max_file_handles = 65536", 79, tn_max_file_handles, 0, 20},
        {"set isam_block_size = 1536", 79, tn_isam_block_size, 0, 0},      // not a power of two
        {"set isam_block_size = 1024", 0, tn_isam_block_size, 0, 1024},
        {"set isam_block_size = 256", 79, tn_isam_block_size, 0, 1024},    // a power, below 512
        {"set cobol_switch(64) = true", 79, tn_cobol_switch, 63, 0},
        {"set cobol_switch(63) = true", 0, tn_cobol_switch, 63, 1},
        {"set cobol_switch ( 0x3f ) = false", 0, tn_cobol_switch, 63, 0},
        {"set signal_regime(22) = 2", 0, tn_signal_regime, 22, 2},
        {"set signal_regime(3) = 3", 79, tn_signal_regime, 3, 0},
        {"set lock_mode(0) = 1", 79, tn_lock_mode, 0, 0},                  // not an array
        {"set max_heaps = 0x10", 0, tn_max_heaps, 0, 16},
        {"set max_heaps = 010", 0, tn_max_heaps, 0, 8},
        {"set max_heaps = 'A'", 0, tn_max_heaps, 0, 65},                   // a one-character string
        {"set max_heaps = \"AB\"", 79, tn_max_heaps, 0, 65},
        {"set max_heaps = 09", 79, tn_max_heaps, 0, 65},                   // 0, then 9 follows
        {"set max_heaps = 12 13", 79, tn_max_heaps, 0, 65},
        {"set max_heaps = 12x", 79, tn_max_heaps, 0, 65},
        {"set max_heaps = 12 # a comment", 0, tn_max_heaps, 0, 12},
        {"set max_heaps = 0x", 79, tn_max_heaps, 0, 12},
        {"set max_heaps = 4294967296", 79, tn_max_heaps, 0, 12},
        {"set max_heaps = -1", 79, tn_max_heaps, 0, 12},
        {"set max_heaps 3", 79, tn_max_heaps, 0, 12},
        {"set core_on_error = 4294967295", 0, tn_core_on_error, 0, 4294967295u},
        {"set MAX_HEAPS = 7", 0, tn_max_heaps, 0, 7},                      // names in any case
        {"set long_filenames = true", 0, tn_long_filenames, 0, 1},
        {"set long_filenames = TRUE", 79, tn_long_filenames, 0, 1},        // keywords in lower case
        {"set long_filenames = 1", 79, tn_long_filenames, 0, 1},
        {"set errors_to_stderr = false", 0, tn_errors_to_stderr, 0, 0},
        {"set console_size = 3", 0, tn_console_size, 0, 3},
        {"set console_size = 4", 79, tn_console_size, 0, 3},
        {"set filename_quote_char = \"ab\"", 79, tn_filename_quote_char, 0, '"'},
        {"set filename_quote_char = '\\047'", 0, tn_filename_quote_char, 0, '\''},
        {"set filename_quote_char = \"\\042\"", 0, tn_filename_quote_char, 0, '"'},
        {"set filename_escape_char = '\\\\'", 0, tn_filename_escape_char, 0, '\\'},
        {"set filename_escape_char = '\\400'", 79, tn_filename_escape_char, 0, '\\'},   // above \377
        {"set filename_escape_char = '\\q'", 0, tn_filename_escape_char, 0, 'q'},
        {"set filename_escape_char = ''", 0, tn_filename_escape_char, 0, 0},
        {"set filename_escape_char = 'a", 79, tn_filename_escape_char, 0, 0},         // unterminated
        {"set filename_escape_char = '\\", 79, tn_filename_escape_char, 0, 0},        // unterminated escape
        {"set filename_escape_char = x", 79, tn_filename_escape_char, 0, 0},
        {"set no_such_tunable = 1", 79, tn_max_heaps, 0, 7},
        {"SET max_heaps = 9", 79, tn_max_heaps, 0, 7},
        {"   ", 0, tn_max_heaps, 0, 7},
        {"# set max_heaps = 9", 0, tn_max_heaps, 0, 7},
        {"\x1a set max_heaps = 9", 0, tn_max_heaps, 0, 7},
        {"max_heaps = 9", 79, tn_max_heaps, 0, 7},
        {"set max_heaps = 9 $", 79, tn_max_heaps, 0, 7},
    };
    for (auto& c : cases) {
        EXPECT_EQ(line(c.text), c.rc) << c.text;
        EXPECT_EQ(value(c.slot, c.index), c.expect) << c.text;
    }
    // The bit-fields changed only their own bits of the switch bytes.
    EXPECT_EQ(storage[tn_at_switch_bytes + 8], 0);
    EXPECT_EQ(storage[tn_at_switch_bytes + 2], 0x30);
    EXPECT_EQ(storage[tn_at_switch_bytes + 5], 1);
}

TEST_F(ConfigFile, AStringSetStoresACopy)
{
    // The escape \045 is octal for 37, the percent sign, so the stored text reads "core.%p dump".
    // The statement's own text lived in a temporary that is gone when this line ends, so the later
    // comparison also proves that a copy was stored.
    ASSERT_EQ(line("set core_filename = \"core.\\045p dump\""), 0);
    // The tunable holds the string's address in 32 bits, which is why it is widened through
    // uintptr_t before the cast to a pointer.
    auto text = reinterpret_cast<char*>(uintptr_t(value(tn_core_filename)));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "core.%p dump");
    // A string tunable refuses a number, and the refusal must leave the old pointer in place,
    // neither freed nor cleared.
    EXPECT_EQ(line("set core_filename = 12"), 79);
    EXPECT_EQ(reinterpret_cast<char*>(uintptr_t(value(tn_core_filename))), text);
    // The scratch storage is plain bytes that free nothing when the fixture goes, so the test
    // releases the copy itself.
    mem_free_core(text, nullptr, 0);
}

TEST_F(ConfigFile, SetenvQueuesTheRestOfTheLine)
{
    // A null queued means that nothing may reach the callback, whether the statement fails or is
    // accepted and dropped, as COBDIR is in either case of letters. A quoted value ends at the
    // same kind of quote that opened it; an unquoted one takes the rest of the line, so a # inside
    // it is text and not a comment as it is after set.
    struct { const char* text; int rc; const char* queued; } cases[] = {
        {"setenv FOO \"a b\"", 0, "FOO=a b"},
        {"setenv FOO 'say \"hi\"'  ", 0, "FOO=say \"hi\""},
        {"setenv BAR x  y # z", 0, "BAR=x  y # z"},
        {"setenv EMPTY", 0, "EMPTY="},
        {"setenv COBDIR /elsewhere", 0, nullptr},
        {"setenv cobdir /elsewhere", 0, nullptr},
        {"setenv FOO \"a b", 79, nullptr},
        {"setenv FOO \"a b'", 79, nullptr},
        {"setenv FOO \"", 79, nullptr},
        {"setenv = x", 79, nullptr},
        {"setenv", 79, nullptr},
        {"SETENV FOO x", 79, nullptr},
    };
    for (auto& c : cases) {
        // Without this the count of one would include the entries of earlier cases.
        env_texts.clear();
        EXPECT_EQ(line(c.text), c.rc) << c.text;
        if (c.queued) {
            ASSERT_EQ(env_texts.size(), 1u) << c.text;
            EXPECT_EQ(env_texts[0], c.queued);
        } else {
            EXPECT_TRUE(env_texts.empty()) << c.text;
        }
    }
}

TEST_F(ConfigFile, LongLinesAreSkippedAndCountedUnlessReported)
{
    // These two lie on either side of the limit: a line of 269 characters is still carried out and
    // one of 270 is not. The replaced 19 characters are exactly as long as the statements put
    // there, so the total lengths do not change.
    std::string longest(269, ' '), too_long(270, ' ');
    longest.replace(0, 19, "set max_streams = 1");
    too_long.replace(0, 19, "set max_streams = 2");
    // The statement is 17 characters long, and 283 spaces bring the line to 300.
    std::string line300 = "set max_heaps = 1" + std::string(283, ' ');
    // With the report off, a bad or too long line is passed over but counted: the first case reads
    // three lines, keeps 5 from the first and takes 6 from the third. With the report on, the same
    // long line is the third and ends the reading with 79, so the counter stays at 3 and
    // max_streams at 0.
    struct { std::string text; int rc; int lines; uint32_t heaps; uint32_t streams; } cases[] = {
        {"set max_heaps = 5\n" + line300 + "\nset max_streams = 6\n", 0, 3, 5, 6},
        {longest + "\n" + too_long + "\n", 0, 2, 0, 1},
        {too_long, 0, 1, 0, 0},
        {"set bogus = 1\nset max_heaps = 4\n", 0, 2, 4, 0},
        {"set cobconfig_error_report = true\nset max_heaps = 5\n" + line300 + "\nset max_streams = 6\n", 79, 3, 5, 0},
        {"set cobconfig_error_report = true\n\nset bogus = 1\nset max_heaps = 4\n", 79, 3, 0, 0},
        {"set cobconfig_error_report = true\r\nset max_heaps = 4\r\n", 0, 2, 4, 0},
        {"", 0, 0, 0, 0},
    };
    for (auto& c : cases) {
        // Starts each case from the live block, since both the values and the report switch set by
        // one case would otherwise carry into the next.
        memcpy(storage, rt_tunables_block, sizeof storage);
        std::string path = file("lines.cfg", c.text);
        // Starting at -1 shows that the reader sets the counter itself, even for the empty file,
        // where 0 is expected.
        int counter = -1;
        EXPECT_EQ(read(path, &counter), c.rc) << c.text;
        EXPECT_EQ(counter, c.lines) << c.text;
        EXPECT_EQ(value(tn_max_heaps), c.heaps) << c.text;
        EXPECT_EQ(value(tn_max_streams), c.streams) << c.text;
    }
}

TEST_F(ConfigFile, TheFileIsChosenFromTheEnvironmentTheInstallationOrCobdir)
{
    std::string named = file("named.cfg", "set max_heaps = 1\n");
    std::string other = file("other.cfg", "set max_heaps = 2\n");
    fs::create_directories(root + "/cfg");
    fs::create_directories(root + "/dir");
    std::string installed = file("cfg/cobopt.cfg", "set max_heaps = 3\n");
    std::string along = file("dir/cobopt.cfg", "set max_heaps = 4\n");
    // The trailing slash and semicolon are deliberate: the path expected from this setting is
    // still root/cfg/cobopt.cfg, with neither of them doubled or kept.
    install_config_dir(root + "/cfg/;");
    // The list begins with an empty entry and a directory that does not exist, so the search must
    // pass over both before it reaches the one that holds the file.
    plat_env_set("COBDIR", (";" + root + "/nowhere;" + root + "/dir").c_str());

    // Every source stays available during the loop, so each row shows which one wins: a given
    // path, then COBCONFIG, then COBCONFIG_, then the installation. The row with "missing" gives
    // 13 although the installation's file is there to be found.
    struct { const char* cobconfig; const char* cobconfig_; std::string given; int rc; std::string chosen; } cases[] = {
        {nullptr, nullptr, other, 0, other},          // a path given is opened as given
        {"named", "other", "", 0, named},
        {"", "other", "", 0, other},                  // an empty value names nothing
        {nullptr, "other", "", 0, other},
        {"missing", nullptr, "", 13, ""},             // named and missing: nothing else is tried
        {nullptr, nullptr, "", 0, installed},
    };
    for (auto& c : cases) {
        plat_env_unset("COBCONFIG");
        plat_env_unset("COBCONFIG_");
        // Three states are told apart here: null leaves the variable unset, an empty string sets
        // it to nothing, and other text becomes a full path under root.
        if (c.cobconfig)
            plat_env_set("COBCONFIG", *c.cobconfig ? (root + "/" + c.cobconfig + ".cfg").c_str() : "");
        if (c.cobconfig_)
            plat_env_set("COBCONFIG_", (root + "/" + c.cobconfig_ + ".cfg").c_str());
        std::string chosen;
        int counter = 0;
        EXPECT_EQ(read(c.given, &counter, &chosen), c.rc) << c.given;
        if (c.rc == 0) {
            EXPECT_EQ(chosen, c.chosen);
        }
    }
    plat_env_unset("COBCONFIG");
    fs::remove(installed);   // the installation's file cannot be opened: "COBDIR" is searched
    std::string chosen;
    int counter = 0;
    EXPECT_EQ(read("", &counter, &chosen), 0);
    EXPECT_EQ(chosen, along);
    EXPECT_EQ(value(tn_max_heaps), 4u);
    plat_env_unset("COBDIR");
    // The installation's setting still points at the removed file and no COBDIR is left to search,
    // so every source is used up.
    EXPECT_EQ(read("", &counter, &chosen), 13);
}

TEST_F(ConfigFile, ACobconfigTooLongForThePathBufferIsNotOpened)
{
    fs::create_directories(root + "/cfg");
    file("cfg/cobopt.cfg", "set max_heaps = 3\n");
    install_config_dir(root + "/cfg");
    std::string deep = root;
    // The path grows by eleven characters a turn until it has at least 300. Many short directory
    // names are used because the file system limits the length of a single name.
    while (deep.size() < 300)
        deep += "/abcdefghij";
    std::string named = deep + "/x.cfg";
    fs::create_directories(deep);
    std::ofstream(named) << "set max_heaps = 1\n";
    plat_env_set("COBCONFIG", named.c_str());
    int counter = 0;
    std::string chosen;
    // Both the named file and the installation's exist, so 13 shows that the long name is neither
    // cut short and tried nor passed over for the installation's file. The last check would read 1
    // or 3 if either had been opened.
    EXPECT_EQ(read("", &counter, &chosen), 13);
    EXPECT_EQ(chosen, "");
    EXPECT_EQ(value(tn_max_heaps), 0u);
}

// A named pipe, a directory or a device in the file's place cannot be
// opened, at once and silently; the installation's is then passed over for
// the one along "COBDIR". The child's time limit turns a wait into a failure.
TEST_F(ConfigFile, APipeDirectoryOrDeviceIsNotOpenedAndNothingWaits)
{
    // In this style the child runs the test program anew instead of going on from a fork, so its
    // start-up code runs again.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fs::create_directories(root + "/dir");
    std::string along = file("dir/cobopt.cfg", "set max_heaps = 4\n");
    for (const char* kind : {"fifo", "directory", "device"}) {
        std::string dir = root + "/" + kind;
        std::string path = dir + "/cobopt.cfg";
        fs::create_directories(dir);
        // Opening a pipe for reading normally waits until someone opens it for writing, and nobody
        // does here. That makes this the kind that would run into the child's alarm.
        if (std::string(kind) == "fifo")
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        else if (std::string(kind) == "directory")
            fs::create_directories(path);
        else
            fs::create_symlink("/dev/null", path);
        // Named only inside the child, after its time limit is set: the
        // child's own start-up reads the file too.
        EXPECT_EXIT(
            {
                alarm(5);
                install_config_dir(dir);
                install_info_tidy();
                plat_env_set("COBCONFIG", path.c_str());
                int counter = 0;
                std::string chosen;
                bool named = read("", &counter, &chosen) == rt_config_not_opened;
                rt_config_load();
                bool silent = rt_config_failure.number == 0;
                plat_env_unset("COBCONFIG");
                bool installed = read("", &counter, &chosen) == rt_config_not_opened;
                plat_env_set("COBDIR", (root + "/dir").c_str());
                bool passed_over = read("", &counter, &chosen) == 0 && chosen == along && value(tn_max_heaps) == 4;
                _exit(named && silent && installed && passed_over ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << kind;
    }
}

TEST_F(ConfigFile, StartUpQueuesSettingsAndAppliesThemToTheEnvironment)
{
    cobinit();   // the start-up's own apply has run before anything is queued here
    plat_env_unset("TUNABLE_TEST_A");
    plat_env_unset("TUNABLE_TEST_B");
    // Empties the real queue first, so that the later apply sees only the three settings queued
    // below.
    rt_config_env_clear();
    // Passes the real queueing function in place of record_env, since this test follows the
    // settings all the way into the environment.
    ASSERT_EQ(rt_config_line("setenv TUNABLE_TEST_A \"a b\"", storage, rt_tunable_store, rt_config_queue_env), 0);
    ASSERT_EQ(rt_config_line("setenv TUNABLE_TEST_B first", storage, rt_tunable_store, rt_config_queue_env), 0);
    ASSERT_EQ(rt_config_line("setenv TUNABLE_TEST_B second", storage, rt_tunable_store, rt_config_queue_env), 0);
    EXPECT_EQ(cobgetenv("TUNABLE_TEST_A"), nullptr);   // queued, not yet applied
    rt_config_apply_env();
    ASSERT_NE(cobgetenv("TUNABLE_TEST_A"), nullptr);
    EXPECT_STREQ(cobgetenv("TUNABLE_TEST_A"), "a b");
    EXPECT_STREQ(cobgetenv("TUNABLE_TEST_B"), "second");   // in file order
    // Gives the variable a value the queue has not held. If the second apply still had its list,
    // it would put "second" back.
    cobputenv("TUNABLE_TEST_B=kept");
    rt_config_apply_env();                                  // the list was emptied
    EXPECT_STREQ(cobgetenv("TUNABLE_TEST_B"), "kept");
}

TEST_F(ConfigFile, TheLoadRecordsAReportedErrorAndTheReportRaisesIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    cobinit();   // so that raising does not start the run-time, which would read the file again
    std::string path = file("bad.cfg", "set cobconfig_error_report = true\nset max_file_handles = 10\n");
    plat_env_set("COBCONFIG", path.c_str());
    // Chooses the file through COBCONFIG and records the failure instead of raising it: 10 is
    // below the least max_file_handles of 20, so the second line fails with 79.
    rt_config_load();
    plat_env_unset("COBCONFIG");
    ASSERT_EQ(rt_config_failure.number, 79);
    EXPECT_EQ(rt_config_failure.line, 2);
    EXPECT_EQ(rt_config_failure.path, path);
    // The report ends the process, so it runs in a child. The parent's record is untouched by
    // that, which lets the next check raise the same error again to look at the other part of the
    // message.
    EXPECT_EXIT(rt_config_report(), ::testing::ExitedWithCode(32), "error code: 79");
    EXPECT_EXIT(rt_config_report(), ::testing::ExitedWithCode(32), "\\(file `[^']*/bad.cfg', line `2'\\)");
    // The record is a global that the fixture does not clear, so it is emptied by hand before the
    // next load and report.
    rt_config_failure = {};
    memcpy(rt_tunables_block, saved, sizeof saved);

    // A file that cannot be opened is never reported.
    plat_env_set("COBCONFIG", (root + "/missing.cfg").c_str());
    rt_config_load();
    EXPECT_EQ(rt_config_failure.number, 0);
    rt_config_report();   // nothing recorded: returns
}

// With the report on, the load records the failing line, whatever failed
// on it, and the report names that line.
TEST_F(ConfigFile, AReportedErrorNamesItsLine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    cobinit();
    const std::string report = "set cobconfig_error_report = true\n";
    struct { std::string text; int line; const char* shown; } cases[] = {
        {report + "set max_heaps = 1\n" + std::string(300, 'x') + "\nset max_heaps = 2\n", 3, "line `3'"},
        {report + "\n# a comment\nset lock_mode = 5\n", 4, "line `4'"},
    };
    for (auto& c : cases) {
        std::string path = file("report.cfg", c.text);
        plat_env_set("COBCONFIG", path.c_str());
        rt_config_load();
        plat_env_unset("COBCONFIG");
        EXPECT_EQ(rt_config_failure.number, 79) << c.line;
        EXPECT_EQ(rt_config_failure.line, c.line);
        EXPECT_EXIT(rt_config_report(), ::testing::ExitedWithCode(32), c.shown);
        rt_config_failure = {};
        // The load switched the error report on in the live block, and TearDown would undo that
        // only after the last case.
        memcpy(rt_tunables_block, saved, sizeof saved);
    }
}

// Each case starts a fresh process with "COBCONFIG" naming the file: the
// library reads it as it loads, and cobinit applies what it queued.
TEST_F(ConfigFile, StartUpReadsTheFileAppliesItsSettingsAndEndsOnAReportedError)
{
    // A plain fork would copy a process whose library had already loaded, before COBCONFIG was
    // set, so the child must start the program again.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string good = file("good.cfg", "set max_heaps = 9\nsetenv TUNABLE_START \"a b\"\nset bogus = 1\n");
    std::string bad = file("bad.cfg", "set cobconfig_error_report = true\nset bogus = 1\n");
    // Ends with 7 only if both the tunable and the queued variable arrived, and with 8 otherwise.
    // The good file's bogus line is passed over because that file does not switch the report on.
    auto start = [] {
        cobinit();
        const char* v = cobgetenv("TUNABLE_START");
        _exit(rt_tunable_value(tn_max_heaps) == 9 && v && strcmp(v, "a b") == 0 ? 7 : 8);
    };
    plat_env_set("COBCONFIG", good.c_str());
    EXPECT_EXIT(start(), ::testing::ExitedWithCode(7), "");
    plat_env_set("COBCONFIG", bad.c_str());
    // The run-time ends the process inside cobinit, so neither 7 nor 8 is reached.
    EXPECT_EXIT(start(), ::testing::ExitedWithCode(32), "rts32 : Error 79 encountered during initialization");
    plat_env_unset("COBCONFIG");
}

namespace {
std::vector<std::string> blocks;
// Takes the place of the hook that applies a block and only notes the path, so the files named in
// the test need no valid content.
void record_block(rt_thread_area*, const char* path) { blocks.push_back(path); }
} // namespace

TEST_F(ConfigFile, TheBinaryBlockIsNamedOrFoundBesideTheExecutable)
{
    char exe[rt_config_path_size];
    ASSERT_TRUE(plat_executable_path(exe, sizeof exe));
    const std::string beside = std::string(exe) + ".kqgcf";
    // Removes a file that an earlier, interrupted run may have left, which would make the first
    // load find something.
    fs::remove(beside);
    // The hooks are global, so they are copied here and put back at the end. This local hides the
    // fixture's byte array of the same name.
    rt_config_hooks saved = rt_config_needs;
    rt_config_needs.block_apply = record_block;
    blocks.clear();
    rt_config_block_load();   // neither named nor present
    EXPECT_TRUE(blocks.empty());
    std::ofstream(beside) << "KQFFGCF0";
    rt_config_block_load();
    // The file beside the executable is still there, so the second entry in the list shows that
    // the named block wins. The path named does not exist, yet it is handed to the hook as it
    // stands.
    plat_env_set("COBCONFIG.BLOCK", "/some/block.gcf");
    rt_config_block_load();
    plat_env_unset("COBCONFIG.BLOCK");
    fs::remove(beside);
    rt_config_needs = saved;
    EXPECT_EQ(blocks, (std::vector<std::string>{beside, "/some/block.gcf"}));
}

TEST_F(ConfigFile, WithConfigurationTracingTheFileAndEveryLineAreTraced)
{
    fake_tracer_session s;
    ASSERT_NE(s.fake, nullptr) << dlerror();
    s.start(0, "CONFIG");
    // Seventeen characters and 283 spaces make 300, too long to be carried out.
    std::string too_long = "set max_heaps = 2" + std::string(283, ' ');
    std::string path = file("traced.cfg", "set max_heaps = 1\n" + too_long + "\n");
    int counter = 0;
    ASSERT_EQ(read(path, &counter), 0);
    // Stops the test on a wrong count, because the loop below reads exactly four events.
    ASSERT_EQ(s.fake->emitted, 4u);
    // The path comes first with index 0, then each line with index 1 and its line number. The too
    // long second line gives one more event, with index 2 and the same number. A null text means
    // that only the start of the long line is compared.
    struct { uint32_t index; const char* text; uint32_t value; } want[] = {
        {0, path.c_str(), 0}, {1, "set max_heaps = 1", 1}, {1, nullptr, 2}, {2, nullptr, 2},
    };
    for (uint32_t i = 0; i < 4; i++) {
        const fake_event& e = s.fake->events[i];
        EXPECT_EQ(e.event, 0x3Du) << i;
        ASSERT_EQ(e.count, 3u) << i;
        uint32_t index;
        // The item is raw bytes, so the number is copied out instead of being read through a cast
        // pointer.
        memcpy(&index, e.items[0].bytes, sizeof index);
        EXPECT_EQ(index, want[i].index) << i;
        if (want[i].text)
            EXPECT_STREQ(e.items[1].text, want[i].text) << i;
        else
            EXPECT_EQ(strncmp(e.items[1].text, "set max_heaps = 2", 17), 0) << i;
        EXPECT_EQ(e.items[2].word, want[i].value) << i;
    }
}
