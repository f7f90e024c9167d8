// The program search on disk with fake loaders: extension order, where a
// name is looked for, case forms, headers, probes, and the limits.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>
#include "iface/environment.h"
#include "kernel/tunables.h"
#include "loader/program_search.h"
#include "support/forked_child.h"
#include "support/raise_captured.h"
#include "support/temp_directory.h"
#include "support/test_programs.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> calls;   // "kind:path" of each loader call
// While this is false the fake loaders decline, so the search moves on and `calls` lists the
// candidates it reached. When a test sets it to true, the first loader called answers with the
// address of `program` and the search ends there.
bool answer_found;
ld_entry program{};

// One function is made per letter, so the prefix in `calls` shows which registered row the search
// picked, not just which file. It reads the path from the result record, which the search must
// fill in before it calls a loader.
template <char Tag>
ld_entry* loader(rt_thread_area*, ld_search* s)
{
    calls.push_back(std::string(1, Tag) + ":" + s->result->name);
    return answer_found ? &program : nullptr;
}

int gnt_header(rt_thread_area*, ld_search* s) { return memcmp(s->header, "GNT!", 4) == 0; }
int fake_header(rt_thread_area*, ld_search* s) { return memcmp(s->header, "F64!", 4) == 0; }

// The head must not be longer than `size`: the subtraction is unsigned and would wrap to a huge
// count, which makes the string constructor throw.
std::string padded(std::string head, size_t size = 40) { return head + std::string(size - head.size(), '.'); }
// The first four bytes and the tag are built with explicit lengths because they contain zero bytes
// that would end a plain C string. The tag must supply four bytes, hence "INT\0" at the callers.
// The high version byte lands at offset 8 and the low one at offset 9.
std::string tagged(const char* tag, uint8_t version_low, uint8_t version_high = 0)
{
    std::string h("\x00\x4D\x52\x4E", 4);
    h += std::string(tag, 4);
    h += char(version_high);
    h += char(version_low);
    return padded(h);
}

// Drops the two-character "g:" prefix, so "g:/r/cobpath/p.gnt" gives "p.gnt". A plain absolute
// path works too, since losing its first two characters does not touch the file name.
std::string file_of(const std::string& call) { return fs::path(call.substr(2)).filename().string(); }

// Gives each test a private tree with a current directory and a COBPATH directory. The search
// depends on process-wide state (working directory, environment, file type registry, a tunable
// byte), so what is changed in SetUp has its counterpart in TearDown.
class ProgramSearch : public ::testing::Test {
  protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        intgnt_ = rt_tunables_block[tn_at_program_search_intgnt];
        calls.clear();
        answer_found = false;
        cwd_ = fs::current_path();
        root_ = dir_.path;
        fs::create_directories(root_ + "/cwd");
        fs::create_directories(root_ + "/cobpath");
        fs::current_path(root_ + "/cwd");
        const char* old = getenv("COBPATH");
        // Kept apart from the value so that TearDown can tell a COBPATH that was unset from one
        // that was set but empty. The value itself is copied before the next line changes the
        // environment, because getenv's pointer may not survive that.
        had_cobpath_ = old != nullptr;
        if (old)
            old_cobpath_ = old;
        put("COBPATH=" + root_ + "/cobpath");
        ld_disk_search_tidy();
        // Only the fake loaders: the run-time's own rows, registered when
        // it started, leave first.
        ld_filetypes_tidy();
        register_types();
    }
    void TearDown() override
    {
        ld_filetypes_tidy();
        ld_disk_search_tidy();
        // The process leaves the temporary tree here, before `dir_` is destroyed; members are
        // destroyed only after TearDown has returned.
        fs::current_path(cwd_);
        if (had_cobpath_)
            put("COBPATH=" + old_cobpath_);
        else
            unsetenv("COBPATH");
        rt_tunables_block[tn_at_program_search_intgnt] = intgnt_;
    }
    // ASSERT_EQ needs a function returning void. A failure here leaves only this helper, and the
    // calling test carries on.
    static void put(const std::string& text) { ASSERT_EQ(cobputenv(text.c_str()), 0); }
    // The tagged rows have capital letters of their own, so a plain file handed to a tagged loader
    // would show in `calls`. This runs again whenever the search-order tunable changes, after the
    // old rows are removed.
    void register_types()
    {
        ld_filetype_register_row(ld_row_so, loader<'s'>);
        ld_filetype_register_row(ld_row_dll, loader<'d'>);
        ld_filetype_register_row(ld_row_gnt_tagged, loader<'G'>);
        ld_filetype_register_row(ld_row_gnt, loader<'g'>, gnt_header);
        ld_filetype_register_row(ld_row_int_tagged, loader<'I'>);
        ld_filetype_register_row(ld_row_int, loader<'i'>);
        ld_filetype_register_row(ld_row_390, loader<'m'>);
        ld_filetype_register(ld_type_checked_tags, 0, 0, "f64", fake_header, loader<'f'>, 64, 9);
    }
    // Searches the disk alone for the name.
    ld_entry* find(const char* name, uint32_t request_flags = 0)
    {
        // The whole record is cleared first, so a status or error left by an earlier search in the
        // same test cannot pass for the new one's.
        result_ = {};
        result_.request_flags = request_flags;
        ld_name parsed;
        if (ld_name_parse(&parsed, name) != 0) {
            // Null is also the normal answer for "not found", so a name that does not parse is
            // reported as a failure of its own. ASSERT cannot be used in a function that returns a
            // pointer.
            ADD_FAILURE() << "cannot parse " << name;
            return nullptr;
        }
        return kQ_ld_disk_search(rt_thread_area_current(), &parsed, ld_request_by_name, &result_);
    }
    std::string make(const std::string& relative, const std::string& bytes = padded("x"))
    {
        fs::create_directories(fs::path(root_ + "/" + relative).parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a search can open it. An existing file is overwritten.
        std::ofstream(root_ + "/" + relative, std::ios::binary) << bytes;
        return root_ + "/" + relative;
    }
    temp_directory dir_;
    std::string root_, old_cobpath_;
    fs::path cwd_;
    bool had_cobpath_ = false;
    uint8_t intgnt_ = 0;
    ld_result result_{};
};

} // namespace

TEST_F(ProgramSearch, ABareNameTriesTheRegisteredExtensionsInPriorityOrder)
{
    for (int swapped = 0; swapped < 2; swapped++) {
        // The tunable is set before the rows are registered again. The registration sequence is
        // the same in both passes, so the exchange of "p.gnt" and "p.int" in the second pass comes
        // from the tunable alone.
        rt_tunables_block[tn_at_program_search_intgnt] = uint8_t(swapped);
        ld_filetypes_tidy();
        register_types();
        calls.clear();
        make("cobpath/p.so");
        make("cobpath/p.dll");
        make("cobpath/p.gnt", padded("GNT!"));
        make("cobpath/p.int", padded("Harnwell"));
        make("cobpath/p.390", padded("KQ390V"));
        make("cobpath/p.f64", padded("F64!"));
        EXPECT_EQ(find("p"), nullptr);
        std::vector<std::string> files;
        for (auto& c : calls)
            files.push_back(c.substr(0, 2) + file_of(c));
        std::vector<std::string> wanted = {"s:p.so", "d:p.dll", "g:p.gnt", "i:p.int", "m:p.390", "f:p.f64"};
        if (swapped)
            std::swap(wanted[2], wanted[3]);
        EXPECT_EQ(files, wanted) << "program_search_intgnt " << swapped;
    }
}

TEST_F(ProgramSearch, TheDirectoryPartChoosesWhereTheNameIsLookedFor)
{
    // The same file name is put in many places, so a search that looks in the wrong directory
    // finds a different file instead of nothing, and the comparison below catches it.
    make("prog.so");
    make("x/prog.so");
    make("sub/prog.so");
    make("cwd/prog.so");
    make("cwd/lib/prog.so");
    make("cobpath/prog.so");
    make("cobpath/lib/prog.so");
    // Here "C:x" is an ordinary directory name, a bait: if the drive form were joined to a path
    // element, this file would be found.
    make("cobpath/C:x/prog.so");
    put("TSEARCH_X=" + root_ + "/sub");
    std::string back = root_;
    std::replace(back.begin(), back.end(), '/', '\\');
    answer_found = true;
    // `directory` replaces the parsed directory when it is not empty. With the current directory
    // at root/cwd, "prog" with ".." means root/prog.so, and "../x/prog" means root/x/prog.so.
    struct { std::string name, directory, found; } cases[] = {
        {"prog", "", "cobpath/prog.so"},
        {root_ + "/sub/prog", "", "sub/prog.so"},
        {back + "\\sub\\prog", "", "sub/prog.so"},
        {"C:x/prog", "", ""},   // a drive: only there, never below the path
        {"$TSEARCH_X/prog", "", "sub/prog.so"},
        {"prog", ".", "cwd/prog.so"},
        {"./prog", "", "cwd/prog.so"},
        {"prog", "..", "prog.so"},
        {"../x/prog", "", "x/prog.so"},
        {"lib/prog", "", "cobpath/lib/prog.so"},   // below every path element, not the current directory
    };
    for (auto& c : cases) {
        calls.clear();
        result_ = {};
        ld_name parsed;
        ASSERT_EQ(ld_name_parse(&parsed, c.name.c_str()), 0u) << c.name;
        if (!c.directory.empty())
            parsed.directory = c.directory.c_str();
        ld_entry* e = kQ_ld_disk_search(rt_thread_area_current(), &parsed, ld_request_by_name, &result_);
        if (c.found.empty()) {
            EXPECT_EQ(e, nullptr) << c.name;
            EXPECT_TRUE(calls.empty()) << c.name << " " << (calls.empty() ? "" : calls[0]);
            continue;
        }
        ASSERT_EQ(e, &program) << c.name;
        ASSERT_EQ(calls.size(), 1u) << c.name;
        EXPECT_TRUE(fs::path(result_.name).is_absolute()) << result_.name;
        // Compares file identity, not spelling, so a result that still contains ".." or "." passes
        // if it leads to the expected file.
        EXPECT_TRUE(fs::equivalent(calls[0].substr(2), root_ + "/" + c.found)) << c.name << " gave " << calls[0];
    }
}

TEST_F(ProgramSearch, TheCurrentProgramsDirectoryIsTriedAfterThePathList)
{
    make("progdir/sub.so");
    make("progdir/both.so");
    make("cobpath/both.so");
    answer_found = true;
    const std::string directory = root_ + "/progdir";
    test_program caller("CALLER");
    caller.ext.directory = directory.c_str();
    test_activation running(caller);
    rt_thread_area* area = rt_thread_area_current();
    // Saved before the push, so that the caller can be taken off again below while its objects
    // still exist.
    void* outer = area->current_frame;
    running.push(area);
    struct { const char* name; const char* found; } cases[] = {
        {"sub", "progdir/sub.so"},       // only beside the running program
        {"both", "cobpath/both.so"},     // the path list comes first
        {"none", nullptr},
    };
    for (auto& c : cases) {
        calls.clear();
        ld_entry* e = find(c.name);
        if (!c.found) {
            EXPECT_EQ(e, nullptr) << c.name;
            continue;
        }
        ASSERT_EQ(e, &program) << c.name;
        ASSERT_FALSE(calls.empty()) << c.name;
        EXPECT_TRUE(fs::equivalent(calls.back().substr(2), root_ + "/" + c.found)) << c.name << " gave " << calls.back();
    }
    // From here the caller no longer counts as running. "sub" was found a moment ago and its file
    // is still there, so the miss below can only come from the missing frame.
    area->current_frame = outer;
    calls.clear();
    EXPECT_EQ(find("sub"), nullptr) << "no program runs: its directory is not searched";
}

TEST_F(ProgramSearch, AnUnsetCobpathBecomesTheCurrentDirectory)
{
    unsetenv("COBPATH");
    ld_disk_search_tidy();
    make("cwd/here.so");
    answer_found = true;
    ASSERT_EQ(find("here"), &program);
    ASSERT_NE(getenv("COBPATH"), nullptr);
    // The search itself writes the default into the environment. The path list still holds the
    // unexpanded "$COBPATH", not the "." it stands for.
    EXPECT_STREQ(getenv("COBPATH"), ".");
    const char* elements[4];
    ASSERT_GE(ld_path_list(elements, 4), 1u);
    EXPECT_STREQ(elements[0], "$COBPATH");
}

TEST_F(ProgramSearch, EachFileNameIsTriedAsGivenThenInLowerThenInUpperCase)
{
    answer_found = true;
    make("cobpath/proga.so");
    // "PROGA.so" misses as given, then the lower-case "proga.so" matches. For the second file
    // "PROGA.gnt" and "proga.gnt" miss before "PROGA.GNT" matches; the ".so" file is removed first
    // because its extension comes earlier in the order.
    ASSERT_EQ(find("PROGA"), &program);
    EXPECT_EQ(file_of(calls.back()), "proga.so");
    fs::remove(root_ + "/cobpath/proga.so");
    make("cobpath/PROGA.GNT", padded("GNT!"));
    ASSERT_EQ(find("PROGA"), &program);
    EXPECT_EQ(calls.back(), "g:" + root_ + "/cobpath/PROGA.GNT");
    // An upper-case extension is not the registered one: the file is classified by its header.
    calls.clear();
    ASSERT_EQ(find("PROGA.GNT"), &program);
    EXPECT_EQ(calls, std::vector<std::string>{"g:" + root_ + "/cobpath/PROGA.GNT"});
}

TEST_F(ProgramSearch, AnUnregisteredExtensionIsTriedAsItIsThenAsPartOfTheBaseName)
{
    answer_found = true;
    make("cobpath/prog.cbl.so");
    // No file "prog.cbl" exists yet, so the name is taken as a base and ".so" is added. Once the
    // bare file exists it wins over "prog.cbl.so", and its contents choose the "i" loader.
    ASSERT_EQ(find("prog.cbl"), &program);
    EXPECT_EQ(file_of(calls.back()), "prog.cbl.so");
    make("cobpath/prog.cbl", padded("Harnwell"));
    calls.clear();
    ASSERT_EQ(find("prog.cbl"), &program);
    EXPECT_EQ(calls.back().substr(0, 2) + file_of(calls.back()), "i:prog.cbl");
}

TEST_F(ProgramSearch, AFileShorterThanTheHeaderIsSkipped)
{
    // The first four bytes would satisfy gnt_header, so only the length keeps this file from its
    // loader. The search then goes on to "p.int" and the skipped file leaves no error status.
    make("cobpath/p.gnt", "GNT!" + std::string(27, '.'));   // 31 bytes
    make("cobpath/p.int", padded("Harnwell"));
    EXPECT_EQ(find("p"), nullptr);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(file_of(calls[0]), "p.int");
    EXPECT_EQ(result_.status, ld_status_none);
}

TEST_F(ProgramSearch, TaggedFilesThisRunTimeCannotRunSetTheirErrors)
{
    // An error number can come with status none: error 211 is recorded either way, but becomes an
    // error status only when the request is for executables only. The last row differs from the
    // 136 row only in the high version byte, which shows that this byte is examined too.
    struct { const char* file; std::string bytes; uint32_t flags, status, error; } cases[] = {
        {"t.int", tagged("INT\0", 0), 0, ld_status_none, 211},
        {"t.int", tagged("INT\0", 0), ld_request_executable_only, ld_status_error, 211},
        {"t.gnt", tagged("GNT\0", 0), 0, ld_status_error, 136},
        {"t.gnt", tagged("GNT\0", 11), 0, ld_status_none, 211},
        {"t.gnt", tagged("GNT\0", 11), ld_request_executable_only, ld_status_error, 211},
        {"t.gnt", tagged("GNT\0", 5), 0, ld_status_error, 217},
        {"t.gnt", tagged("GNT\0", 0, 1), 0, ld_status_error, 217},
    };
    for (auto& c : cases) {
        std::string path = make(std::string("cobpath/") + c.file, c.bytes);
        EXPECT_EQ(find("t", c.flags), nullptr);
        EXPECT_EQ(result_.status, c.status) << c.file << " flags " << c.flags;
        EXPECT_EQ(result_.error, c.error) << c.file << " flags " << c.flags;
        EXPECT_TRUE(calls.empty());
        // Both "t.int" and "t.gnt" are candidates for "t", so a file left behind would take part
        // in the next case.
        fs::remove(path);
    }
}

TEST_F(ProgramSearch, AProbeReportsTheKindWithoutLoading)
{
    make("cobpath/p.gnt", padded("GNT!"));
    EXPECT_EQ(find("p", ld_request_probe), nullptr);
    EXPECT_EQ(result_.status, ld_status_probed);
    EXPECT_EQ(result_.kind, ld_kind_generated_code);
    EXPECT_EQ(file_of(result_.name), "p.gnt");
    // The ".gnt" file stays in place; the probe now reports the library because ".so" comes
    // earlier in the extension order.
    make("cobpath/p.so");
    EXPECT_EQ(find("p", ld_request_probe), nullptr);
    EXPECT_EQ(result_.status, ld_status_probed);
    EXPECT_EQ(result_.kind, ld_kind_dynamic_library);
    EXPECT_TRUE(calls.empty());
}

TEST_F(ProgramSearch, NoFileHandlesLeftIsAnErrorNamingThePath)
{
    std::string path = make("cobpath/p.gnt", padded("GNT!"));
    // Done in a child process because the lowered hard limit and the used-up descriptors would
    // spoil the tests that follow. The outcome comes back as the exit code, with a different
    // number for each check that can fail.
    int code = run_forked([&] {
        rlimit low = {64, 64};
        if (setrlimit(RLIMIT_NOFILE, &low) != 0)
            return 10;
        // Duplicates descriptor 0 until the limit of 64 is reached, so the search cannot open the
        // file although it exists.
        while (dup(0) >= 0) {
        }
        find("p");
        if (result_.status != ld_status_error)
            return 11;
        if (result_.error != 14)
            return 12;
        return path == result_.second_name ? 0 : 13;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(ProgramSearch, ACandidatePathBeyondTheLimitIsNotTried)
{
    // A directory whose name leaves no room for "/prog.so" under 260 bytes.
    std::string deep = root_;
    // Adds components of at most 60 characters, which keeps each one within the file system's name
    // limit. From a root of 20 characters the length goes 81, 142, 203, and a last component of 50
    // brings it to 254.
    while (deep.size() < 254)
        deep += "/" + std::string(std::min<size_t>(60, 254 - deep.size() - 1), 'd');
    deep.resize(254);
    fs::create_directories(deep);
    std::ofstream(deep + "/prog.so") << "x";
    std::string name = deep + "/prog";
    // The name itself still fits at 254 + 5 = 259 characters, but with ".so" it is 262. The file
    // does exist on disk, so the miss comes from the length limit, and it is reported like any
    // absent file, without an error.
    ASSERT_EQ(name.size(), 259u);
    EXPECT_EQ(find(name.c_str()), nullptr);
    EXPECT_EQ(result_.status, ld_status_none);
    EXPECT_EQ(result_.error, 0u);
    EXPECT_TRUE(calls.empty());
}

TEST_F(ProgramSearch, TheRegistryReportsItsConsistencyFailures)
{
    std::string m = raise_captured([] { ld_filetype_register(ld_type_extension_only, 0, 0, "zz", nullptr, nullptr, 0, 2); });
    EXPECT_NE(m.find("lddisk"), std::string::npos) << m;
    EXPECT_NE(m.find("237"), std::string::npos) << m;
    // Both a header check and a loader are given here, unlike in the first registration, so it is
    // the 33 that is refused.
    m = raise_captured([] { ld_filetype_register(ld_type_checked_header, 0, 33, "zz", gnt_header, loader<'z'>, 0, 2); });
    EXPECT_NE(m.find("243"), std::string::npos) << m;
}

namespace {
int late_calls;
ld_entry* bound(rt_thread_area*, ld_search*)
{
    calls.push_back("bound");
    return &program;
}
// Stands for a loader whose real code is bound on first use: it leaves the replacement's address
// in the thread area, sets the late-bound status and returns null. The search has to take the
// address up and call it for the same file.
ld_entry* late(rt_thread_area* area, ld_search* s)
{
    ++late_calls;
    area->loader_late_bound = reinterpret_cast<void*>(bound);
    s->result->status = ld_status_late_bound;
    return nullptr;
}
} // namespace

TEST_F(ProgramSearch, ALateBoundLoaderStaysReplaced)
{
    late_calls = 0;
    ld_filetype_register(ld_type_extension_only, 0, 0, "lat", nullptr, late, 1, 2);
    make("cobpath/p.lat");
    // The first search calls `late` and then `bound`; the second goes straight to `bound`. That
    // makes one late call and two "bound" records, and both searches return the program.
    EXPECT_EQ(find("p.lat"), &program);
    EXPECT_EQ(find("p.lat"), &program);
    EXPECT_EQ(late_calls, 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"bound", "bound"}));
    EXPECT_EQ(result_.status, ld_status_none);
}

TEST_F(ProgramSearch, ADollarNameIsRewrittenByTheNameMapping)
{
    put("TSEARCH_Y=" + root_ + "/sub/prog");
    ld_name parsed;
    ASSERT_EQ(ld_name_parse(&parsed, "$TSEARCH_Y"), 0u);
    ld_result r{};
    // The mapping edits the parsed name in place and returns null, so its result is the changed
    // name, not an entry. No file is made at "sub/prog", so the rewriting does not depend on one
    // being there.
    EXPECT_EQ(ld_dollar_name_map(nullptr, &parsed, ld_request_by_name, &r), nullptr);
    EXPECT_EQ(std::string(parsed.text), root_ + "/sub/prog");
    EXPECT_STREQ(parsed.base, "prog");
    EXPECT_NE(parsed.directory[0], 0);
}
