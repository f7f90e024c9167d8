// File-name mapping: "dd_" and "COB" variables, the built-in stream names,
// "$" names, directory lists and COBDATA, the caller's buffers and each
// thread's own results, the refusals of long results, and the table's
// life across changes of the environment.
#include "support/address_space_limit.h"
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>
#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>
#include "iface/environment.h"
#include "iface/file_name_mapping.h"
#include "iface/filename_settings.h"
#include "kernel/tunables.h"
#include "os/library_attach.h"
#include "platform/dbcs_lead.h"
#include "platform/environment.h"
#include "support/raise_captured.h"
#include "support/side_thread.h"
#include "support/temp_directory.h"

namespace {

// Sets variables through the run-time, maps names with fh_map_filename and
// fh_map_filename_indirect, and compares the kind and three texts with the expected ones. The
// fixture starts the mapping before a test body and tidies it after, so the body's variable
// objects come and go in between. The map helpers pass a zeroed record, get texts in the calling
// thread's storage and copy them at once into an answer. The environment, the tunables and the
// hook pointers are global, so tests that replace them put them back. The marker below stands for
// a null text, which is different from an empty one.
const char* const none = "<none>";

// Owns copies of the texts, so a later mapping on the same thread, which reuses the result
// storage, cannot change an answer already taken.
struct answer {
    int32_t kind;
    std::string value[3];
    bool operator==(const answer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const answer& a)
{
    return out << a.kind << " «" << a.value[0] << "» «" << a.value[1] << "» «" << a.value[2] << "»";
}

// Also checks that the kind stored in the record agrees with the one the mapper returned, so the
// tests that go through the helpers verify both.
answer from(const fh_map_record& r, int32_t kind)
{
    EXPECT_EQ(r.kind, kind);
    answer a{kind, {}};
    for (int i = 0; i < 3; ++i)
        a.value[i] = r.value[i] ? r.value[i] : none;
    return a;
}

answer map(const char* name, int environment = 0, int first_element = 0)
{
    fh_map_record r = {};
    // The record goes to from by reference, so its fields are read after the mapper has filled
    // them, whichever argument is evaluated first. Passed by value, it could be copied while still
    // zero.
    return from(r, fh_map_filename(name, &r, environment, first_element));
}

answer map_indirect(const char* name, int mode = 0)
{
    fh_map_record r = {};
    return from(r, fh_map_filename_indirect(name, &r, 0, mode));
}

// A variable set through the run-time for one test; unset and rescanned after.
struct variable {
    // Kept because the destructor needs it to unset the variable. An object must stay the sole
    // owner of its name: a copy that died early would remove the variable for the other.
    std::string name;
    variable(std::string n, const std::string& value) : name(std::move(n))
    {
        EXPECT_EQ(cobputenv((name + "=" + value).c_str()), 0) << name;
    }
    // Removes the variable and does not bring back a value it had before the test, so tests use
    // names of their own.
    ~variable()
    {
        plat_env_unset(name.c_str());
        // The rescan has to follow the unset, so that the run-time reads an environment from which
        // the variable is already gone.
        cobrescanenv();
    }
};

// For variables that no variable object owns, such as those inherited from the shell that runs the
// tests.
void unset(const char* name)
{
    plat_env_unset(name);
    cobrescanenv();
}

void set_case_sensitive(bool on)
{
    rt_tunable_store(rt_tunables_block, &rt_tunable_table[tn_case_sensitivity], 0, on);
}

class FileNameMapping : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // An inherited COBDATA would turn plain names into kind 8 paths, and an inherited COBDIR
        // would hide the library's directory, so both go before the mapping starts.
        unset("COBDATA");
        unset("COBDIR");
        fh_map_start();
    }
    void TearDown() override
    {
        // The tunable outlives the test, so it is put back here, where a body that returned early
        // on a failed ASSERT is covered too.
        set_case_sensitive(false);
        fh_map_tidy();
    }
};

} // namespace

// The expected kinds show the scheme: 0 returns the name as given, 1 is a path, 2 holds input,
// output and pipe texts from "<", ">" and "|", 3 is a pair from "&", and 5, 6 and 7 are the
// standard input, output and error streams.
TEST_F(FileNameMapping, NamesMapThroughTheirVariablesAndTheBuiltInNames)
{
    // In the value of dd_TRNQ the opening quote bounds the text, so " ignored" after the closing
    // quote is dropped, as are the blanks around q.txt. MY.FILE finds dd_MY_FILE and trn_dot finds
    // dd_TRN.DOT, because "." and "_" match each other.
    variable v[] = {
        {"dd_TRNFILE", "/data/trn.dat"},
        {"dd_TRNOUT", ">out.txt"},
        {"dd_TRNALL", "<in.txt >out.txt |sort -r"},
        {"dd_TRNQ", "\"> q.txt \" ignored"},
        {"dd_TRNA", "&p&q"},
        {"dd_TRNONE", "&only"},
        {"dd_MY_FILE", "/my/file"},
        {"dd_TRN.DOT", "/dot"},
        {"DD_TRNUP", "/up"},
        {"COBTRNX", "/cob/x"},
        {"dd_TRNDIR", "/base"},
        {"dd_TRNSEP", "/base/"},
        {"TRNHOME", "/home/trn"},
    };
    // The leading component is looked up and the remainder appended: "TRNDIR/sub/f" becomes
    // "/base" plus "/sub/f", and the slash ending dd_TRNSEP's value is not doubled. A redirection
    // or a stream name takes no remainder, so "TRNOUT/x" and "stdout/x" come back as kind 0. In a
    // pair the remainder goes to both halves, and an empty half gets it without a separator:
    // "TRNONE/r" gives "only/r" and "r". With environment 1, "TRNHOME/x" is resolved as if it
    // began with "$".
    struct { const char* name; int environment; answer want; } cases[] = {
        {"TRNFILE", 0, {1, {"/data/trn.dat", none, none}}},
        {"trnfile", 0, {1, {"/data/trn.dat", none, none}}},
        {"TRNOUT", 0, {2, {none, "out.txt", none}}},
        {"TRNALL", 0, {2, {"in.txt", "out.txt", "sort -r"}}},
        {"TRNQ", 0, {2, {none, "q.txt", none}}},
        {"TRNA", 0, {3, {"p", "q", none}}},
        {"TRNONE", 0, {3, {"only", "", none}}},
        {"MY.FILE", 0, {1, {"/my/file", none, none}}},
        {"my_file", 0, {1, {"/my/file", none, none}}},
        {"trn_dot", 0, {1, {"/dot", none, none}}},
        {"TRNUP", 0, {1, {"/up", none, none}}},
        {"COBTRNX", 0, {1, {"/cob/x", none, none}}},
        {"cobtrnx", 0, {1, {"/cob/x", none, none}}},
        {"stdin", 0, {5, {none, none, none}}},
        {"STDOUT", 0, {6, {none, none, none}}},
        {"stderr", 0, {7, {none, none, none}}},
        {":CI:", 0, {5, {none, none, none}}},
        {":co:", 0, {6, {none, none, none}}},
        {":CE:", 0, {7, {none, none, none}}},
        {"ERR:", 0, {7, {none, none, none}}},
        {"stdout/x", 0, {0, {"stdout/x", none, none}}},
        {"TRNOUT/x", 0, {0, {"TRNOUT/x", none, none}}},
        {"TRNDIR/sub/f", 0, {1, {"/base/sub/f", none, none}}},
        {"TRNDIR\\f", 0, {1, {"/base/f", none, none}}},
        {"TRNSEP/f", 0, {1, {"/base/f", none, none}}},
        {"TRNDIR/", 0, {1, {"/base", none, none}}},
        {"TRNA/r", 0, {3, {"p/r", "q/r", none}}},
        {"TRNONE/r", 0, {3, {"only/r", "r", none}}},
        {"$TRNFILE", 0, {1, {"/data/trn.dat", none, none}}},
        {"$TRNHOME", 0, {1, {"/home/trn", none, none}}},
        {"$TRNHOME/x", 0, {1, {"/home/trn/x", none, none}}},
        {"$trnhome/x", 0, {1, {"/home/trn/x", none, none}}},
        {"TRNHOME/x", 1, {1, {"/home/trn/x", none, none}}},
        {"TRNHOME/x", 0, {0, {"TRNHOME/x", none, none}}},
        {"$TRN_UNSET/x", 0, {0, {"$TRN_UNSET/x", none, none}}},
        {"plain.dat", 1, {0, {"plain.dat", none, none}}},
        {"/abs/plain.dat", 0, {0, {"/abs/plain.dat", none, none}}},
        {"", 0, {0, {"", none, none}}},
    };
    for (auto& c : cases)
        EXPECT_EQ(map(c.name, c.environment), c.want) << c.name;
}

// The prefix of a variable still matches in either case, so TRNMIXED finds "Dd_TRNMIXED", but the
// rest must match exactly. A name that itself starts with the COB prefix is compared whole:
// "cobTRNLOW" is found and "COBTRNLOW" is not. The built-in names are then known in lower case, as
// "stdout" shows.
TEST_F(FileNameMapping, CaseSensitiveNamesKeepTheirCaseButNotTheirPrefixes)
{
    variable v[] = {{"dd_TRNFILE", "/data/trn.dat"}, {"Dd_TRNMIXED", "/mixed"}, {"cobTRNLOW", "/low"}};
    set_case_sensitive(true);
    struct { const char* name; answer want; } cases[] = {
        {"TRNFILE", {1, {"/data/trn.dat", none, none}}},
        {"trnfile", {0, {"trnfile", none, none}}},
        {"TRNMIXED", {1, {"/mixed", none, none}}},
        {"cobTRNLOW", {1, {"/low", none, none}}},
        {"COBTRNLOW", {0, {"COBTRNLOW", none, none}}},
        {"STDOUT", {0, {"STDOUT", none, none}}},
        {"stdout", {6, {none, none, none}}},
    };
    for (auto& c : cases)
        EXPECT_EQ(map(c.name), c.want) << c.name;
    set_case_sensitive(false);   // the table is built again for the other rule
    EXPECT_EQ(map("trnfile"), (answer{1, {"/data/trn.dat", none, none}}));
}

TEST_F(FileNameMapping, CobdirIsTheVariableOrElseTheLibrarysDirectory)
{
    char* saved = os_module_directory_ptr;
    // Static and writable because the global it is assigned to is a plain char pointer.
    static char library[] = "/opt/trn-lib/";
    os_module_directory_ptr = library;
    EXPECT_EQ(map("$COBDIR/x"), (answer{1, {"/opt/trn-lib/x", none, none}}));
    // The bare name keeps the trailing slash of the directory, while "$COBDIR/x" above joins with
    // a single one.
    EXPECT_EQ(map("$COBDIR"), (answer{1, {"/opt/trn-lib/", none, none}}));
    {
        variable cobdir("COBDIR", "/cob/dir");
        EXPECT_EQ(map("$COBDIR/x"), (answer{1, {"/cob/dir/x", none, none}}));
    }
    // The block has ended and its destructor has unset COBDIR, so the library's directory must
    // count again.
    EXPECT_EQ(map("$COBDIR/y"), (answer{1, {"/opt/trn-lib/y", none, none}}));
    // The pointer belongs to the whole process; left as it is, it would still name the test's
    // directory in later tests.
    os_module_directory_ptr = saved;
}

// Kind 8 marks a path made from COBDATA, as opposed to kind 1 from a variable that the name itself
// mentions.
TEST_F(FileNameMapping, DirectoryListsGiveTheFirstDirectoryThatHoldsTheFile)
{
    temp_directory t;
    ASSERT_EQ(mkdir(t.at("d1").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(t.at("d2").c_str(), 0700), 0);
    // The files exist in d2 alone, so an answer in d2 proves that the search went past d1.
    t.file("d2/f");
    t.file("d2/b s");
    std::string d1 = t.at("d1"), d2 = t.at("d2");
    std::string list = d1 + ";" + d2;
    variable v[] = {{"dd_TRNLIST", list}, {"TRNPATH", list}, {"COBDATA", list}, {"dd_TRNBACK", d1 + ";" + d2 + "\\"}};
    // When no directory holds the file, as with "g", the first one is used. A nonzero first takes
    // the first directory without a search: "TRNLIST/f" then gives d1 although d2 has the file.
    // The backslash that ends the list of dd_TRNBACK serves as the separator and stays in the
    // result. An unset "$" name counts as an ordinary name and so falls under COBDATA, whereas an
    // absolute name or one with a drive does not.
    struct { const char* name; int first; answer want; } cases[] = {
        {"TRNLIST/f", 0, {1, {d2 + "/f", none, none}}},
        {"TRNLIST/g", 0, {1, {d1 + "/g", none, none}}},
        {"TRNLIST/f", 1, {1, {d1 + "/f", none, none}}},
        {"TRNLIST", 0, {1, {d1, none, none}}},
        {"TRNBACK/b s", 0, {1, {d2 + "\\b s", none, none}}},
        {"$TRNPATH/f", 0, {1, {d2 + "/f", none, none}}},
        {"f", 0, {8, {d2 + "/f", none, none}}},
        {"g", 0, {8, {d1 + "/g", none, none}}},
        {"f", 1, {8, {d1 + "/f", none, none}}},
        {"$TRN_UNSET", 0, {8, {d1 + "/$TRN_UNSET", none, none}}},
        {"/abs/f", 0, {0, {"/abs/f", none, none}}},
        {"C:f", 0, {0, {"C:f", none, none}}},
    };
    for (auto& c : cases)
        EXPECT_EQ(map(c.name, 0, c.first), c.want) << c.name << " first " << c.first;
}

TEST_F(FileNameMapping, TheCallersBuffersReceiveCopiesAndOtherwiseEachThreadItsOwnResults)
{
    variable v[] = {{"dd_TRNOUT", ">out.txt"}, {"dd_TRNA", "&p&q"}};
    char buffers[3][fh_map_text_size];
    // Filled with a nonzero byte, so that an empty string found later must have been written by
    // the mapper.
    memset(buffers, 'x', sizeof buffers);
    fh_map_record r = {0, {buffers[0], buffers[1], buffers[2]}};
    // Kind 2 with an output text alone: the two unused buffers receive empty strings, where a
    // record without buffers would get null pointers.
    EXPECT_EQ(fh_map_filename("TRNOUT", &r, 0, 0), 2);
    // The record must go on pointing at the caller's buffers; the mapper fills them and does not
    // replace the pointers.
    EXPECT_EQ(r.value[0], buffers[0]);
    EXPECT_EQ(r.value[2], buffers[2]);
    EXPECT_STREQ(buffers[0], "");
    EXPECT_STREQ(buffers[1], "out.txt");
    EXPECT_STREQ(buffers[2], "");
    // The same record is used again, so the "out.txt" left in the second buffer has to be cleared
    // by a mapping that has no second text.
    EXPECT_EQ(fh_map_filename("plain", &r, 0, 0), 0);
    EXPECT_STREQ(buffers[0], "plain");
    EXPECT_STREQ(buffers[1], "");

    // Without buffers the texts are the thread's copies, not the name or the table's.
    const char* name = "TRNA/r";
    fh_map_record p = {};
    // An ASSERT, since the lines below read the texts through the pointers this call returns.
    ASSERT_EQ(fh_map_filename(name, &p, 0, 0), 3);
    EXPECT_EQ(p.value[2], nullptr);
    EXPECT_STREQ(p.value[0], "p/r");
    // Points into the thread's own result storage, which the next mapping without buffers writes
    // over.
    char* first = p.value[0];
    // A result mapped again as the name is read before the results are reused.
    fh_map_record again = {};
    EXPECT_EQ(fh_map_filename(first, &again, 0, 0), 0);
    EXPECT_STREQ(again.value[0], "p/r");
    EXPECT_EQ(map("TRNA/r"), map("TRNA/r"));
}

TEST_F(FileNameMapping, AVariableSetOrChangedLaterIsSeen)
{
    // Mapped once before the variable exists, so that a table without it could already be in place
    // when it is added.
    EXPECT_EQ(map("TRNLATE"), (answer{0, {"TRNLATE", none, none}}));
    {
        variable later("dd_TRNLATE", "/late");
        EXPECT_EQ(map("TRNLATE"), (answer{1, {"/late", none, none}}));
        // Changed behind the object's back; its destructor still works, because it unsets by name
        // and not by value.
        ASSERT_EQ(cobputenv("dd_TRNLATE=&a&b"), 0);
        EXPECT_EQ(map("TRNLATE"), (answer{3, {"a", "b", none}}));
    }
    EXPECT_EQ(map("TRNLATE"), (answer{0, {"TRNLATE", none, none}}));
    // Start and tidy may run again; without the listener each mapping
    // reads the environment afresh.
    fh_map_start();
    // SetUp has already started the mapping once, and TearDown will tidy it a third time.
    fh_map_tidy();
    fh_map_tidy();
    // Set directly in the process environment, past the run-time, so no cobputenv or cobrescanenv
    // announces the change.
    setenv("dd_TRNDIRECT", "/direct", 1);
    EXPECT_EQ(map("TRNDIRECT"), (answer{1, {"/direct", none, none}}));
    unsetenv("dd_TRNDIRECT");
    EXPECT_EQ(map("TRNDIRECT"), (answer{0, {"TRNDIRECT", none, none}}));
}

namespace {
// Made before the raises, which jump past the destructors of temporaries.
const std::string long_text(300, 'x');
// Maps to "/base/" and 300 more characters, beyond the limit of 259. It is defined after
// long_text, which must be initialized first.
const std::string long_remainder = "TRNDIR/" + long_text;
// At namespace scope because the lambdas below capture nothing, which lets them convert to plain
// function pointers.
char caller_buffer[fh_map_text_size];
} // namespace

TEST_F(FileNameMapping, ResultsBeyond259CharactersRaise188AfterTheLockIsLeft)
{
    variable v[] = {{"dd_TRNDIR", "/base"}, {"TRNLONG", long_text}, {"dd_TRNLONGDD", long_text}};
    // Four ways to a text of at least 300 characters: an appended remainder, the value of a "$"
    // variable, the value of a dd_ variable, and an unmapped name copied to the caller's buffer.
    void (*raises[])() = {
        [] { map(long_remainder.c_str()); },
        [] { map("$TRNLONG"); },
        [] { map("TRNLONGDD"); },
        [] {
            fh_map_record r = {0, {caller_buffer, nullptr, nullptr}};
            fh_map_filename(long_text.c_str(), &r, 0, 0);
        },
    };
    for (auto raise : raises) {
        std::string message = raise_captured(raise);
        EXPECT_NE(message.find("188"), std::string::npos) << message;
        // Another thread maps at once: the raise left no lock behind.
        side_thread other([] { map("TRNDIR/f"); });
        // The wait is bounded, so a lock left held shows up as a failed check here.
        EXPECT_TRUE(other.finished_within(5000));
    }
    // Just inside the bound.
    std::string fits(259 - 6, 'y');
    // "/base/" has 6 characters and the remainder 253, which makes exactly 259, the longest result
    // accepted.
    EXPECT_EQ(map(("TRNDIR/" + fits).c_str()).value[0], "/base/" + fits);
}

// First hammers the mapper from two threads, then checks in a fixed order that a mapping on one
// thread leaves the last result of the other untouched.
TEST_F(FileNameMapping, TwoThreadsMappingAtOnceGetTheirOwnResults)
{
    variable v[] = {{"dd_TRNT0", "/zero"}, {"dd_TRNT1", "/one"}};
    // The threads count mismatches here, and the main thread makes the one assertion after joining
    // them.
    std::atomic<int> bad{0};
    // Orders the second phase: 2 means that both threads hold a result, 3 that thread 1 has mapped
    // once more.
    std::atomic<int> step{0};
    auto body = [&](int t) {
        std::string name = "TRNT" + std::to_string(t) + "/f";
        std::string want = (t ? "/one" : "/zero") + std::string("/f");
        for (int i = 0; i < 2000; ++i) {
            fh_map_record r = {};
            // A wrong kind ends the test of the condition first, so the text is not read after a
            // failed mapping.
            if (fh_map_filename(name.c_str(), &r, 0, 0) != 1 || want != r.value[0])
                ++bad;
        }
        // Thread 0 keeps its last result while thread 1 maps, then reads it again.
        fh_map_record r = {};
        fh_map_filename(name.c_str(), &r, 0, 0);
        step.fetch_add(1);
        while (step.load() < 2)
            std::this_thread::yield();
        if (t == 1) {
            fh_map_record other = {};
            fh_map_filename(name.c_str(), &other, 0, 0);
            step.fetch_add(1);
        }
        // Both threads wait for the 3, so thread 0 rereads its text after the extra mapping of
        // thread 1. Thread 1 may have had its own storage reused, but for the same name and hence
        // the same text.
        while (step.load() < 3)
            std::this_thread::yield();
        if (want != r.value[0])
            ++bad;
    };
    std::thread a(body, 0), b(body, 1);
    // Both joins come before the counter is read and before the variables the threads map through
    // are unset.
    a.join();
    b.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(FileNameMapping, NamesSplitAfterWholeDoubleByteCharacters)
{
    // 0x81 0x5C is one character of code page 932 whose second byte is "\".
    variable v("dd_TRN\x81\x5C", "/k");
    ASSERT_TRUE(plat_dbcs_set_code_page(932));
    // The answer is kept and checked after the code page is back at 0, so that the comparison runs
    // under the ordinary setting.
    answer dbcs = map("TRN\x81\x5C/f");
    ASSERT_TRUE(plat_dbcs_set_code_page(0));
    EXPECT_EQ(dbcs, (answer{1, {"/k/f", none, none}}));
    // With single bytes the 0x5C separates, the leading component ends after 0x81, and no variable
    // has that name.
    EXPECT_EQ(map("TRN\x81\x5C/f").kind, 0);
}

namespace {
// Counts the calls of the hook, so the test can tell which mode consults it.
int search_calls;
// Stands in for the search-list hook: true means that it has settled the name and that target
// holds the result.
bool fake_lookup(const char* name, char* target)
{
    ++search_calls;
    snprintf(target, fh_map_text_size, "looked up %s", name);
    return true;
}
} // namespace

// "TRNIND/f" becomes "$TRNHOME/f" through dd_TRNIND and then "/home/trn/f". "TRNTWICE" becomes
// "$TRNIND2" and then "$TRNHOME", where it stops. For "$TRNOUT" the first text is the name without
// its dollar, beside the output file.
TEST_F(FileNameMapping, IndirectMappingFollowsOneDollarAndSettlesDollarNames)
{
    variable v[] = {{"dd_TRNIND", "$TRNHOME"}, {"dd_TRNTWICE", "$TRNIND2"}, {"TRNIND2", "$TRNHOME"},
                    {"TRNHOME", "/home/trn"}, {"dd_TRNOUT", ">out.txt"}};
    struct { const char* name; int mode; answer want; } cases[] = {
        {"TRNIND/f", 0, {1, {"/home/trn/f", none, none}}},
        {"TRNTWICE", 0, {1, {"$TRNHOME", none, none}}},   // one level only
        {"$TRNHOME/x", 0, {1, {"/home/trn/x", none, none}}},
        {"$TRNHOME/x", 1, {1, {"/home/trn/x", none, none}}},
        {"$TRN_UNSET/x", 0, {0, {"$TRN_UNSET/x", none, none}}},
        {"$TRNOUT", 0, {2, {"TRNOUT", "out.txt", none}}},
        {"plain", 0, {0, {"plain", none, none}}},
    };
    for (auto& c : cases)
        EXPECT_EQ(map_indirect(c.name, c.mode), c.want) << c.name << " mode " << c.mode;

    // Installed after the table has run, so the mode 1 row above shows the ordinary mapping that
    // applies while the hook is null.
    fh_map_search_list_lookup = fake_lookup;
    search_calls = 0;
    // Mode 1 hands the hook the whole name, dollar and remainder included.
    EXPECT_EQ(map_indirect("$TRNHOME/x", 1), (answer{1, {"looked up $TRNHOME/x", none, none}}));
    EXPECT_EQ(map_indirect("$TRNHOME/x", 0), (answer{1, {"/home/trn/x", none, none}}));
    // One call for two mappings: mode 0 did not go through the hook.
    EXPECT_EQ(search_calls, 1);
    fh_map_search_list_lookup = nullptr;

    char buffers[3][fh_map_text_size];
    fh_map_record r = {0, {buffers[0], buffers[1], buffers[2]}};
    EXPECT_EQ(fh_map_filename_indirect("TRNIND/g", &r, 0, 0), 1);
    // The name is mapped in two steps, yet the final text must end up in the caller's first
    // buffer.
    EXPECT_EQ(r.value[0], buffers[0]);
    EXPECT_STREQ(buffers[0], "/home/trn/g");
}

namespace {
// A nonzero return refuses the name. The "?" it puts between the parts cannot come from the
// ordinary join, so it proves that the facility made the result.
int fake_compose(const char* path, const char* name, char* target, int length)
{
    if (strstr(path, "refuse"))
        return 1;
    snprintf(target, size_t(length), "%s?%s", path, name);
    return 0;
}
bool fake_split(const char*, char*, char**, char**, char**) { return false; }
} // namespace

TEST_F(FileNameMapping, DatabaseNamesGoToTheFacilityWhenItIsPresent)
{
    variable v[] = {{"TRNSQL", "sql://db/x"}, {"TRNREFUSE", "sql://refuse"}};
    EXPECT_EQ(map("$TRNSQL/t").kind, 1);   // without the facility, a plain directory
    dbfh_name_ops saved = dbfh_names;
    // Only the split and compose entries are set; the others are null, as this test's mappings
    // need these two at most.
    dbfh_names = {nullptr, nullptr, fake_split, fake_compose, nullptr};
    struct { const char* name; answer want; } cases[] = {
        {"$TRNSQL/t", {1, {"sql://db/x?t", none, none}}},
        {"$TRNREFUSE/t", {-1, {none, none, none}}},
        {"sql://a/b", {0, {"sql://a/b", none, none}}},
    };
    for (auto& c : cases)
        EXPECT_EQ(map(c.name), c.want) << c.name;
    // The table of operations is global, and later tests expect it as it was.
    dbfh_names = saved;
}

#ifndef TARNRUN_ASAN
// A death-test child: its environment holds a variable far larger than the
// memory left to it, so the table cannot be built.
TEST_F(FileNameMapping, ATableThatCannotBeBuiltRaises105)
{
    // This style runs the test again in a fresh process, so the memory limit and the huge variable
    // stay out of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The variable is set and the local string released before the limit applies, since setting it
    // needs memory of its own. The _exit(0) is reached only if the mapping does not raise, and
    // then fails the expected status of 32.
    EXPECT_EXIT(
        {
            std::string big(32u << 20, 'x');
            setenv("dd_TRNBIG", big.c_str(), 1);
            big.clear();
            big.shrink_to_fit();
            limit_address_space();
            map("anything");
            _exit(0);
        },
        ::testing::ExitedWithCode(32), "105");
}
#endif
