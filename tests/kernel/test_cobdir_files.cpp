// The "$COBDIR" lookups over the file-system chain. A small file system
// stands in for the mapping one: it claims "$COBDIR" and hands out one
// instance per directory of "COBDIR", each resolving names on the disk.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "kernel/cobdir_files.h"
#include "kernel/file_system_chain.h"
#include "memory/memory.h"
#include "os/disk_files.h"
#include "platform/environment.h"
#include "support/temp_directory.h"

namespace {

// The state one claimed handle owns: the directories read from "COBDIR" at claim time and the
// index of the one in use. claim and claim_next allocate it and release deletes it. While a handle
// is in use, current stays below directories.size(), which get_base relies on when it indexes
// without a check.
struct cobdir_state {
    std::vector<std::string> directories;
    size_t current = 0;
};

// Declared ahead of its definition because claim and claim_next store its address in handles,
// while its initializer needs those same functions.
extern const fs_record cobdir_record;

// Splits the variable at semicolons and drops empty elements; an unset variable gives an empty
// list. For "a;;b" the loop takes "a" at 0, skips the empty element at 2, takes "b" at 3 and ends
// with at = 5, past the size of 4.
std::vector<std::string> cobdir_list()
{
    std::vector<std::string> out;
    const char* v = getenv("COBDIR");
    std::string list = v ? v : "";
    for (size_t at = 0; at <= list.size();) {
        size_t end = list.find(';', at);
        if (end == std::string::npos)
            end = list.size();
        if (end > at)
            out.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

fs_mount* claim(fs_mount* handle, const char* directory)
{
    // The character after the seven must end the name or be a slash, so "$COBDIR/f" is claimed and
    // "$COBDIRX" is not. directory[7] is read only once the first seven characters have matched,
    // so a shorter name is not read past its end.
    if (strncmp(directory, "$COBDIR", 7) != 0 || (directory[7] && directory[7] != '/'))
        return nullptr;
    auto* state = new cobdir_state{cobdir_list()};
    // With no directory, index 0 would be out of range in get_base, so the claim is refused. The
    // state is deleted here because no handle holds it yet.
    if (state->directories.empty()) {
        delete state;
        return nullptr;
    }
    *handle = {&cobdir_record, state};
    return handle;
}

// Emptying the handle after the delete drops the dangling pointer; a second release would then
// delete null, which does nothing.
int release(fs_mount* handle)
{
    delete static_cast<cobdir_state*>(handle->state);
    *handle = {};
    return 0;
}

// Moves on to the next directory. Without a destination the handle itself advances; with one, a
// copy of the state advances there and the source keeps its own directory.
fs_mount* claim_next(fs_mount* current, fs_mount* destination)
{
    auto* state = static_cast<cobdir_state*>(current->state);
    if (destination) {
        auto* copy = new cobdir_state(*state);
        *destination = {&cobdir_record, copy};
        current = destination;
        state = copy;
    }
    // With two directories the index goes from 0 to 1 and the handle is answered. The next call
    // makes it 2, equal to the size, so the handle that was advanced is released here and null
    // answered. When that is the copy, the source still has to be released by its holder.
    if (++state->current < state->directories.size())
        return current;
    release(current);
    return nullptr;
}

// The pointer leads into a string held by the handle's state, so it is valid only until that
// handle is released.
const char* get_base(fs_mount* handle, const char*)
{
    auto* state = static_cast<cobdir_state*>(handle->state);
    return state->directories[state->current].c_str();
}

// "$COBDIR/name" as the current directory's "name", on the disk.
std::string on_disk(fs_mount* handle, const char* name)
{
    // The slash is kept as the separator: "$COBDIR/both" in d1 becomes d1 + "/both". A name
    // without a slash gives the directory followed by "/".
    const char* rest = strchr(name, '/');
    return std::string(get_base(handle, nullptr)) + (rest ? rest : "/");
}

int stat(fs_mount* handle, const char* name, fs_info* info)
{
    // The disk record is called directly with a temporary handle, so the translated path does not
    // go through the chain again.
    fs_mount disk = {};
    std::string path = on_disk(handle, name);
    return os_disk_record.stat(&disk, path.c_str(), info);
}

fs_open_file* open(fs_mount* handle, const char* name, uint32_t mode, uint32_t* status)
{
    fs_mount disk = {&os_disk_record, nullptr};
    std::string path = on_disk(handle, name);
    return os_disk_record.open(&disk, path.c_str(), mode, status);
}

// The initializers are positional and must keep the order of fs_record's members. The flag at the
// end accompanies the claim_next entry, and the null entries are operations this record does not
// supply.
const fs_record cobdir_record = {claim, release, claim_next, nullptr, get_base, stat, open, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 fs_has_claim_next};

// Two program directories (d1 and d2) on the chain for one test.
struct CobdirFiles : ::testing::Test {
    temp_directory root;
    std::string d1, d2;
    fs_chain_node* node = nullptr;
    void SetUp() override
    {
        d1 = root.at("d1");
        d2 = root.at("d2");
        std::filesystem::create_directories(d1);
        std::filesystem::create_directories(d2);
        // "both" has a different text in each directory, so a test can tell which one answered.
        // "second" is only in d2, so finding it requires the step past d1.
        root.file("d1/both", "one");
        root.file("d2/both", "two");
        root.file("d2/second", "only in d2");
        plat_env_set("COBDIR", (d1 + ";" + d2).c_str());
        node = fs_register(&cobdir_record, 10);
    }
    void TearDown() override
    {
        // Taken off the chain so that the record does not answer lookups in later tests.
        fs_unregister(node);
        plat_env_unset("COBDIR");
    }
};

// Copies the text before freeing it, so the caller's pointer is dead afterwards. Null becomes
// "(null)", which lets a table of strings express "not found".
std::string take(char* text)
{
    std::string s = text ? text : "(null)";
    mem_free_core(text, nullptr, 0);
    return s;
}

} // namespace

// The third column selects all matches, joined by semicolons, or just the first. No file
// "both.idx" exists, yet its path is expected: the name is looked up without the suffix, which is
// then added to the path found.
TEST_F(CobdirFiles, LocateAnswersTheFirstOrEveryDirectoryHoldingTheName)
{
    struct {
        const char* name;
        const char* suffix;
        int all;
        std::string found;
    } cases[] = {
        {"both", nullptr, 1, d1 + "/both;" + d2 + "/both"},
        {"both", nullptr, 0, d1 + "/both"},
        {"second", nullptr, 1, d2 + "/second"},
        {"both", ".idx", 0, d1 + "/both.idx"},
        {"missing", nullptr, 1, "(null)"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(take(rt_cobdir_locate(c.name, c.suffix, c.all)), c.found);
    }
}

TEST_F(CobdirFiles, PathIsTheFirstBaseDirectoryOnlyWhenResolved)
{
    char buffer[260];
    EXPECT_EQ(rt_cobdir_path("f", buffer, 1), buffer);
    EXPECT_EQ(std::string(buffer), d1 + "/f");
    // With the last argument 0 the name stays unresolved, and the leading slash of "/f" is not
    // doubled.
    EXPECT_EQ(std::string(rt_cobdir_path("/f", buffer, 0)), "$COBDIR/f");
    EXPECT_EQ(rt_cobdir_path("f", nullptr, 1), nullptr);
    plat_env_unset("COBDIR");   // nothing claims "$COBDIR" now
    EXPECT_EQ(std::string(rt_cobdir_path("f", buffer, 1)), "f");
}

TEST_F(CobdirFiles, OpenFillsTheResolvedPathOfTheDirectoryItOpenedIn)
{
    char resolved[260] = "untouched";
    fs_stream* s = rt_cobdir_open("second", resolved, "r");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(resolved), d2 + "/second");
    char line[32];
    EXPECT_STREQ(fs_stream_gets(s, line, sizeof line), "only in d2");
    fs_stream_close(s);
    s = rt_cobdir_open("both", nullptr, "r");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(fs_stream_gets(s, line, sizeof line), "one");
    fs_stream_close(s);
    // The earlier successful open overwrote the marker, so it is set again to show that a failed
    // open writes nothing.
    strcpy(resolved, "untouched");
    EXPECT_EQ(rt_cobdir_open("missing", resolved, "r"), nullptr);
    EXPECT_STREQ(resolved, "untouched");
}
