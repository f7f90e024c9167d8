// Run-time resources handed to a child: the exact bytes of a packed block,
// the answers without data and on failure (nothing left open), the walk of
// a received block that stops at a short length or the mapping's end, and
// a child that gets each record once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>
#include "kernel/run_time_resources.h"
#include "kernel/thread_data.h"
#include "os/os_error.h"
#include "os/run_unit_area.h"
#include "platform/child_processes.h"
#include "platform/shared_blocks.h"
#include "support/named_scope.h"
#include "support/temp_directory.h"
#include "support/open_descriptors.h"

// Drives the packing, releasing and unpacking of run-time resources with scripted providers and
// compares the results byte for byte. Provider callbacks look their identifier up in one shared
// map to decide what to answer, and append what they are handed to one shared vector. A test
// therefore fills the map before it packs and reads the vector after it unpacks. The map, the
// vector and the provider list outlive a single test, so the fixture resets them first. The last
// test sends a block through a real child process, whose report file takes the vector's place.
extern char** environ;

namespace {

// What each test's providers answer, and what their read routines got.
struct provider_script {
    std::string data;    // written, its length the size
    bool fails = false;  // the write answers 0
    // When not 0, answered as the size in place of the data's length; a size of 0 comes from empty
    // data instead.
    uint32_t size_override = 0;
};
std::map<uint32_t, provider_script> script;
std::vector<std::string> got;

uint32_t size_of(uint32_t id)
{
    // Indexing creates an empty entry for an identifier the test never scripted, so such a
    // provider answers size 0.
    auto& s = script[id];
    return s.size_override ? s.size_override : uint32_t(s.data.size());
}
int write_of(uint32_t id, void* buffer, uint32_t size)
{
    auto& s = script[id];
    if (s.fails)
        return 0;
    // The copy is bounded by both lengths, because an overridden size can be far larger than the
    // scripted data.
    memcpy(buffer, s.data.data(), std::min<size_t>(size, s.data.size()));
    return 1;
}
void read_of(uint32_t id, const void* data, uint32_t size)
{
    // The string is built with an explicit size, so zero bytes handed over as data are kept and
    // show in the comparison.
    got.push_back(std::to_string(id) + ":" + std::string(static_cast<const char*>(data), size));
}

// The callbacks capture nothing, so the identifier reaches them as the template argument. Each
// identifier has one object of static storage, which makes a second registration pass the same
// address.
template <uint32_t Id>
rt_resource_provider provider = {
    nullptr, Id, [](uint32_t) { return size_of(Id); },
    [](rt_thread_area*, void* b, uint32_t n) { return write_of(Id, b, n); },
    [](rt_thread_area*, const void* d, uint32_t n) { read_of(Id, d, n); }};

class RunTimeResources : public ::testing::Test {
protected:
    named_scope scope{'r'};
    void SetUp() override
    {
        rt_resource_stop();   // an empty list
        rt_resource_start();
        os_ru_area_close();
        script.clear();
        got.clear();
    }
    void TearDown() override
    {
        os_ru_area_close();
        rt_resource_stop();
    }
    // The order matters: the packed block lists the newest provider first, so 9 comes before 7.
    static void register_all()
    {
        kQt_rt_resource_register(&provider<7>);
        kQt_rt_resource_register(&provider<9>);
        kQt_rt_resource_register(&provider<9>);   // once only
        kQt_rt_resource_register(&provider<11>);
    }
};

std::string bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }
std::string word(uint32_t w) { return bytes(&w, 4); }

} // namespace

TEST_F(RunTimeResources, APackedBlockHoldsEachRecordPaddedToEightThenAnEmptyOne)
{
    register_all();
    script[7].data = "abc";
    script[9].data = "ninenine";
    uint32_t length = 0;
    void* block = nullptr;
    ASSERT_EQ(rt_resource_pack(rt_thread_area_current(), &length, &block, 0), 1u);
    ASSERT_NE(block, nullptr);
    // Newest provider first; 11 answered size 0 and has no record.
    std::string expected = word(9) + word(16) + "ninenine" + word(7) + word(11) + "abc" + std::string(5, '\0') +
                           word(0) + word(0);
    // A record's own length counts its 8-byte header and data but not the padding: 8 + 3 = 11 for
    // "abc", which still takes 16 bytes. The final 12 is the empty record's 8 bytes plus the
    // 4-byte descriptor word in front.
    EXPECT_EQ(length, 16u + 16u + 12u);
    EXPECT_EQ(bytes(block, expected.size()), expected);
    int fd = rt_resource_block_fd(block);
    EXPECT_EQ(static_cast<const uint32_t*>(block)[-1], uint32_t(fd)) << "word 0 is the descriptor";
    EXPECT_TRUE(plat_block_named(fd, ("tarnrun-ru-" + std::to_string(getpid())).c_str()));
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);

    int other = 0;
    EXPECT_EQ(rt_resource_block_fd(&other), -1);
    rt_resource_block_release(&other);   // not a block: ignored
    rt_resource_block_release(block);
    EXPECT_LT(fcntl(fd, F_GETFD), 0);
    EXPECT_EQ(rt_resource_block_fd(block), -1);
    rt_resource_block_release(block);    // released already: ignored
}

TEST_F(RunTimeResources, WithoutDataTheAnswerIsOneAndOnFailureZeroWithNothingLeftOpen)
{
    struct row {
        const char* what;
        bool providers;
        // In the oversized row, 0xFFFFFFF0 plus an 8-byte header and the 12 fixed bytes is
        // 0x100000004, which would wrap to 4 in 32 bits.
        std::map<uint32_t, provider_script> answers;
        uint32_t result;
    } rows[] = {
        {"no provider", false, {}, 1},
        {"every size 0", true, {}, 1},
        {"a failing write", true, {{7, {"abc", false, 0}}, {9, {"x", true, 0}}}, 0},
        {"a size too large for a block", true, {{9, {"x", false, 0xFFFFFFF0u}}}, 0},
    };
    for (const row& r : rows) {
        rt_resource_stop();
        rt_resource_start();
        if (r.providers)
            register_all();
        script = r.answers;
        int before = open_descriptors();
        // Both outputs start with values that cannot pass the checks below, so the call has to
        // write them on failure too.
        uint32_t length = 99;
        void* block = &length;
        EXPECT_EQ(rt_resource_pack(rt_thread_area_current(), &length, &block, 0), r.result) << r.what;
        EXPECT_EQ(block, nullptr) << r.what;
        EXPECT_EQ(length, 0u) << r.what;
        EXPECT_EQ(open_descriptors(), before) << r.what;
    }
}

TEST_F(RunTimeResources, UnpackingGivesKnownRecordsBackAndStopsAtAShortLengthOrTheEnd)
{
    register_all();
    // The page's first 4 bytes hold the descriptor, which leaves 4092 for records.
    constexpr uint32_t data_size = 4096 - 4;   // the mapping is one page: a read past it faults
    struct row {
        const char* what;
        std::vector<std::pair<uint32_t, std::string>> records;   // at the data's start, each padded to 8
        // Lengths 0 and 4 are shorter than the 8-byte header, so nothing is delivered. In the row
        // that fills the page, the first record takes 4080 bytes and leaves exactly 12 for "last".
        // In the padding row, length 4089 fits in 4092 but rounds up to 4096, so the record is
        // delivered and the step to the next one must not leave the page.
        std::vector<std::string> got;
    } rows[] = {
        {"an unknown identifier is skipped",
         {{7, word(7) + word(11) + "abc"}, {0, word(99) + word(12) + "zzzz"}, {0, word(9) + word(16) + "ninenine"}},
         {"7:abc", "9:ninenine"}},
        {"length 0", {{0, word(7) + word(0)}}, {}},
        {"length 4", {{0, word(7) + word(4) + "abcd"}}, {}},
        {"past the end", {{0, word(7) + word(12) + "abcd"}, {0, word(9) + word(5000)}}, {"7:abcd"}},
        {"records up to the very end",
         {{0, word(7) + word(data_size - 12) + std::string(data_size - 20, 'q')}, {0, word(9) + word(12) + "last"}},
         {"7:" + std::string(data_size - 20, 'q'), "9:last"}},
        {"padding that would pass the end", {{0, word(7) + word(data_size - 3) + "r"}},
         {"7:r" + std::string(data_size - 12, '\0')}},
    };
    // A block is named after the process that packed it. This test plays the receiving child, so
    // the name carries its parent's id.
    std::string name = "tarnrun-ru-" + std::to_string(getppid());
    for (const row& r : rows) {
        got.clear();
        int fd = plat_block_create(name.c_str(), 4096);
        ASSERT_GE(fd, 3);
        std::string image = word(uint32_t(fd));
        for (auto& rec : r.records) {
            image += rec.second;
            // Padding is counted from the data's start, not the page's: the "abc" record ends at 4
            // + 11 = 15 and is extended to 4 + 16 = 20. A full page would round up to 4100, hence
            // the cap.
            image.resize(std::min<size_t>(4096, 4 + ((image.size() - 4 + 7) & ~size_t(7))), '\0');
        }
        ASSERT_LE(image.size(), 4096u) << r.what;
        ASSERT_EQ(pwrite(fd, image.data(), image.size(), 0), ssize_t(image.size()));
        // Laid out like a packed block, with the descriptor in the word just before the address
        // that is registered.
        uint32_t handed[2] = {uint32_t(fd), 0};
        kQt_os_resource_lock_ru_ctl_area();
        // The test registers its own process as the child, so the unpack below finds the entry
        // under this pid.
        os_ru_register_child(uint32_t(getpid()), &handed[1]);
        kQt_os_resource_unlock_ru_ctl_area();
        rt_resource_unpack();
        EXPECT_EQ(got, r.got) << r.what;
        EXPECT_LT(fcntl(fd, F_GETFD), 0) << r.what << ": the block is closed";
        kQt_os_resource_delete_ru_entry(uint32_t(getpid()));
    }
}

TEST_F(RunTimeResources, AChildGetsEachRecordOnceAtItsStart)
{
    kQt_rt_resource_register(&provider<7>);
    kQt_rt_resource_register(&provider<9>);
    kQt_rt_resource_register(&provider<13>);   // the child has no provider 13
    script[7].data = "seven";
    script[9].data = "ninenine";
    script[13].data = "thirteen";
    os_ru_register_self();
    temp_directory dir;
    std::string report = dir.at("report");

    // As process creation does it: the area held from the pack to the child's entry.
    kQt_os_resource_lock_ru_ctl_area();
    uint32_t length = 0;
    void* block = nullptr;
    ASSERT_EQ(rt_resource_pack(rt_thread_area_current(), &length, &block, 0), 1u);
    int fd = rt_resource_block_fd(block);
    const char* argv[] = {"ru_area_child", report.c_str(), scope.word.c_str(), "run", nullptr};
    plat_spawn_request request{TARNRUN_RU_AREA_CHILD, argv, nullptr, nullptr};
    // The descriptor is close-on-exec, so the child has it only because it is listed here.
    request.keep_fds = &fd;
    request.keep_fd_count = 1;
    uint32_t pid = 0;
    int error = 0;
    ASSERT_EQ(plat_spawn(&request, &pid, &error), plat_spawn_ok) << error;
    // The pid is known only after the spawn, when the child may already be running; the lock is
    // still held so that the entry is in place before the area is free.
    os_ru_register_child(pid, block);
    kQt_os_resource_unlock_ru_ctl_area();
    // The child holds its own inherited descriptor, so closing the parent's does not take the
    // block away from it.
    rt_resource_block_release(block);

    int code = -1;
    ASSERT_EQ(plat_child_wait(pid, &code), plat_child_exited);
    EXPECT_EQ(code, 0);
    kQt_os_resource_delete_ru_entry(pid);
    // Record 13, the newest and so first in the block, is missing from the report, while 9 and 7
    // behind it still arrive in block order.
    EXPECT_EQ(dir.read("report"), "pid:" + std::to_string(pid) + "\nfamily:" + std::to_string(getpid()) +
                                      "\nentry:1\nrecord:9:ninenine\nrecord:7:seven\nagain:null\n"
                                      "segment:0:0:00000000\n");
}
