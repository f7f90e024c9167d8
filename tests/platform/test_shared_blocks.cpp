// Memory-file blocks for one child, the descriptors a spawn hands over, and
// what can be told of another process: blocks are close-on-exec and never
// a standard stream, reach a child only when its spawn keeps them, and are
// recognised only by their exact name; probing a process never touches a
// process group.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include "platform/child_processes.h"
#include "platform/process_info.h"
#include "platform/shared_blocks.h"
#include "support/temp_directory.h"

namespace {

// Checks memory-file blocks, the spawn that may hand them to a child, and the queries about other
// processes. The block cases work on raw descriptors in this process; the spawn case starts a
// helper program that writes the state of two descriptors to a report file, which is read back
// through the polling helper here. Each case closes the blocks it made, since descriptor numbers
// are shared by the whole test process and several checks depend on which numbers are free.
std::string wait_for_report(const temp_directory& dir, const std::string& name)
{
    // Up to 5000 sleeps of 1 ms: a report that does not come within some five seconds ends the
    // wait, and the read below then decides what the caller compares.
    for (int i = 0; i < 5000 && !std::filesystem::exists(dir.at(name)); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return dir.read(name);
}

} // namespace

TEST(SharedBlocks, ABlockIsZeroedSharedCloseOnExecAndNeverAStandardStream)
{
    int fd = plat_block_create("tarnrun-test-block", 100);
    ASSERT_GE(fd, 3);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    uint32_t size = 0;
    ASSERT_TRUE(plat_block_size(fd, &size));
    EXPECT_EQ(size, 100u);
    auto* a = static_cast<uint8_t*>(plat_block_map(fd, 100));
    auto* b = static_cast<uint8_t*>(plat_block_map(fd, 100));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(std::vector<uint8_t>(a, a + 100), std::vector<uint8_t>(100, 0));
    // Byte 99 is the last of the 100, so the write also shows that the whole size is mapped.
    a[99] = 0x5A;
    EXPECT_EQ(b[99], 0x5A) << "both views see one block";
    plat_block_unmap(a, 100);
    plat_block_unmap(b, 100);
    plat_block_close(fd);
    EXPECT_FALSE(plat_block_size(fd, &size));

    // With standard input closed, the block still does not take descriptor 0.
    int saved = dup(0);
    // Descriptor 0 is now the lowest free number, the one a plain open would be given.
    close(0);
    int moved = plat_block_create("tarnrun-test-block", 8);
    // Standard input is put back before the check, so a failure is reported with the process in
    // its usual state.
    dup2(saved, 0);
    close(saved);
    EXPECT_GE(moved, 3);
    plat_block_close(moved);
}

TEST(SharedBlocks, OnlyAMemoryFileOfExactlyTheNameIsRecognised)
{
    temp_directory dir;
    int block = plat_block_create("tarnrun-ru-123", 8);
    int other = plat_block_create("tarnrun-ru-1234", 8);
    int file = open(dir.file("plain", "x").c_str(), O_RDONLY | O_CLOEXEC);
    int unused = dup(file);
    // The number was valid a moment ago and now names nothing. Opening a descriptor between here
    // and the loop could take the same number and spoil that row.
    close(unused);
    struct row {
        int fd;
        const char* name;
        bool named;
    } rows[] = {
        {block, "tarnrun-ru-123", true},   {block, "tarnrun-ru-12", false}, {block, "tarnrun-ru-1234", false},
        {other, "tarnrun-ru-123", false},  {file, "tarnrun-ru-123", false}, {unused, "tarnrun-ru-123", false},
        {-1, "tarnrun-ru-123", false},     {block, nullptr, false},
    };
    // The names differ by one character at the end in both directions, so a comparison by prefix
    // would fail: "tarnrun-ru-12" begins the block's name, and the block's name begins
    // "tarnrun-ru-1234".
    for (const row& r : rows)
        EXPECT_EQ(plat_block_named(r.fd, r.name), r.named) << r.fd << " " << (r.name ? r.name : "(null)");
    plat_block_close(block);
    plat_block_close(other);
    close(file);
}

TEST(SharedBlocks, ASpawnHandsOverOnlyTheDescriptorsItKeeps)
{
    temp_directory dir;
    std::string report = dir.at("report");
    int kept = plat_block_create("tarnrun-test-kept", 8);
    int other = plat_block_create("tarnrun-test-other", 8);
    ASSERT_TRUE(kept >= 3 && other >= 3);
    std::string k = std::to_string(kept), o = std::to_string(other);
    const char* argv[] = {"ru_area_child", report.c_str(), "-", "fds", k.c_str(), o.c_str(), nullptr};
    plat_spawn_request request{TARNRUN_RU_AREA_CHILD, argv, nullptr, nullptr};
    // The request holds only a pointer to the local, which must stay alive until plat_spawn
    // returns.
    request.keep_fds = &kept;
    request.keep_fd_count = 1;
    uint32_t pid = 0;
    int error = 0;
    ASSERT_EQ(plat_spawn(&request, &pid, &error), plat_spawn_ok) << error;
    int code = -1;
    ASSERT_EQ(plat_child_wait(pid, &code), plat_child_exited);
    EXPECT_EQ(code, 0);
    // Both numbers were open here at the spawn, so "closed" for the second can only come from its
    // not being kept.
    EXPECT_EQ(wait_for_report(dir, "report"), "fd:" + k + ":open\nfd:" + o + ":closed\n");
    EXPECT_TRUE(fcntl(kept, F_GETFD) & FD_CLOEXEC) << "close-on-exec stays in the parent";

    plat_spawn_request missing{TARNRUN_RU_AREA_CHILD, argv, nullptr, nullptr};
    // A count of one with no list is refused with EINVAL.
    missing.keep_fd_count = 1;
    EXPECT_EQ(plat_spawn(&missing, &pid, &error), plat_spawn_failed);
    EXPECT_EQ(error, EINVAL);
    plat_block_close(kept);
    plat_block_close(other);
}

TEST(ProcessInfo, AProcessIsGoneOnlyWhenNoProcessHasItsId)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    int status = 0;
    // Until it is reaped, an ended child still holds its id as a zombie; the wait is what makes
    // the row below true.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    struct row {
        uint32_t pid;
        bool gone;
    } rows[] = {
        {uint32_t(getpid()), false},
        {1, false},                    // not ours to signal, but there
        {uint32_t(child), true},       // reaped (its id is not reused this soon)
        {0, true},                     // would probe the process group
        {0xFFFFFFFFu, true},           // -1: every process
        {0x80000000u, true},
        {999999999u, true},            // above any pid_max
    };
    // Ids from 0x80000000 up turn negative as a signed 32-bit pid, and kill takes zero and
    // negative ids as groups or as every process.
    for (const row& r : rows)
        EXPECT_EQ(plat_process_gone(r.pid), r.gone) << r.pid;
    EXPECT_EQ(plat_process_parent_id(), uint32_t(getppid()));
}

TEST(ProcessInfo, TheCommandLineIsReadUpToTheBufferAndNotForAnAbsentProcess)
{
    char buffer[16];
    int32_t n = plat_process_command_line(uint32_t(getpid()), buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    // The count stays within the 16 bytes even where the command line is longer.
    EXPECT_LE(n, 16);
    EXPECT_EQ(plat_process_command_line(999999999u, buffer, sizeof buffer), -1);
    EXPECT_EQ(plat_process_command_line(0, buffer, sizeof buffer), -1);
}
