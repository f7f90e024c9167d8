// The disk file system: claims, stat, opens with their modes and share
// modes, reads and writes, seeks, information and pipes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include "os/disk_support.h"
#include "platform/win32_errors.h"
#include "support/counting_files.h"
#include "support/temp_directory.h"
#include "support/watchdog.h"

// Runs os_disk_record against real files in a temporary directory. Files are opened with
// disk_open_path, whose mode word combines access, sharing, creation and large-file bits; a
// refused open returns null and a status, while later failures are left in the file's own status
// field. disk_settings changes the disk's options, and counting_files counts the platform calls
// made after it is built, so its place in a test decides what is counted. Sharing is tested
// against a forked process, and pipes in a child with a time limit.
TEST(DiskClaim, EmptyNamesDirectoriesAndNetworkPathsAreTheDisks)
{
    temp_directory dir;
    dir.file("plain");
    // A directory must exist to be claimed, with or without a closing slash of either kind. A
    // network path is claimed by its form alone, since no such server has to answer here.
    struct { std::string name; bool claimed; } cases[] = {
        {"", true},
        {dir.path, true},
        {dir.path + "/", true},
        {dir.path + "\\", true},
        {dir.at("plain"), false},
        {dir.at("missing/"), false},
        {"//server/share/", true},
        {"\\\\server\\share\\", true},
        {"C:", false},
        {"C:\\", false},
        {"<echo hi", false},
        {"PRN", false},
    };
    for (auto& c : cases) {
        fs_mount h = {};
        fs_mount* m = os_disk_record.claim(&h, c.name.c_str());
        EXPECT_EQ(m != nullptr, c.claimed) << c.name;
        if (m) {
            EXPECT_EQ(h.record, &os_disk_record);
            EXPECT_EQ(os_disk_record.release(&h), 0);
            // Release has to clear the record, which leaves the mount free for another claim.
            EXPECT_EQ(h.record, nullptr);
        }
    }
}

TEST(DiskStat, KindsSizesAndMissingNames)
{
    temp_directory dir;
    dir.file("five", "12345");
    // A missing name in an existing directory gives 20, while a missing directory on the way gives
    // 22. Kind 2 is a directory and kind 1 a file.
    struct { std::string name; int status; uint32_t kind; uint32_t size; } cases[] = {
        {"/", 0, 2, 0},
        {dir.path, 0, 2, 0},
        {dir.at("five"), 0, 1, 5},
        {dir.path + "\\five", 0, 1, 5},
        {dir.at("none"), 20, 0, 0},
        {dir.at("none/deeper"), 22, 0, 0},
        {"C:", 20, 0, 0},
    };
    for (auto& c : cases) {
        fs_info info = {};
        fs_mount h = {&os_disk_record, nullptr};
        EXPECT_EQ(os_disk_record.stat(&h, c.name.c_str(), &info), c.status) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(info.kind, c.kind) << c.name;
            // A directory's size depends on the file system, so sizes are compared for files
            // alone.
            if (c.kind == 1) {
                EXPECT_EQ(info.size_low, c.size);
            }
            EXPECT_NE(info.write_high, 0u);   // a time since 1601
        }
    }
}

TEST(DiskOpen, ModesCreateTruncateAndRefuse)
{
    temp_directory dir;
    dir.file("old", "old contents");
    // The last field is the content expected afterwards, with null where there is no file to look
    // at. An open without access bits is refused with 14 and must leave the old text alone. A path
    // through a missing directory gives 2 here, not the 22 that stat reports.
    struct { const char* name; uint32_t mode; uint32_t status; const char* after; } cases[] = {
        {"old", 0x000, 14, "old contents"},       // no access
        {"old", 0x001, 0, "old contents"},
        {"old", 0x008 | 0x002, 0, ""},            // create, replacing
        {"new1", 0x001, 20, nullptr},
        {"new1", 0x080 | 0x002, 0, ""},           // open, creating when missing
        {"new2", 0x080 | 0x008 | 0x003, 0, ""},
        {"none/x", 0x001, 2, nullptr},            // a missing directory, as any refused path
        {"", 0x001, 16, nullptr},                 // the directory itself
        {"", 0x003, 16, nullptr},
    };
    for (auto& c : cases) {
        // The replacing open empties this file, so it is written anew before each case that uses
        // it.
        if (std::string(c.name) == "old")
            dir.file("old", "old contents");
        counting_files files;
        uint32_t status = 99;
        fs_open_file* f = disk_open_path(*c.name ? dir.at(c.name) : dir.path, c.mode, &status);
        EXPECT_EQ(status, c.status) << c.name << " " << std::hex << c.mode;
        EXPECT_EQ(f != nullptr, c.status == 0);
        if (f) {
            EXPECT_EQ(f->status, 0u);
            EXPECT_EQ(f->mount.record, &os_disk_record);
            os_disk_record.close(f);
        }
        // Holds for refused opens too: whatever was opened on the way to the refusal has to be
        // closed again.
        EXPECT_EQ(files.open_now(), 0) << c.name;
        if (c.after) {
            EXPECT_EQ(dir.read(c.name), c.after) << c.name;
        }
    }
}

TEST(DiskOpen, AFileOfFiveGibibytesNeedsLargeFileMode)
{
    temp_directory dir;
    std::string path = dir.file("big");
    ASSERT_EQ(truncate(path.c_str(), 5ll << 30), 0);   // sparse: nothing is written
    counting_files files;
    uint32_t status = 0;
    EXPECT_EQ(disk_open_path(path, 0x001, &status), nullptr);
    EXPECT_EQ(status, 8u);
    EXPECT_EQ(files.open_now(), 0);
    // Two different bits allow large files, 0x010 and 0x400, and both must end up as the same
    // large-file mode in the opened file.
    for (uint32_t mode : {0x011u, 0x401u}) {
        fs_open_file* f = disk_open_path(path, mode, &status);
        ASSERT_NE(f, nullptr) << mode;
        EXPECT_EQ(as_disk_file(f)->mode, uint32_t(fs_large_file));
        uint64_t end = 0;
        // An offset of 0 from origin 2, the end, yields the size. 5 GiB is 0x140000000, which does
        // not fit in the 32-bit return value, so the full position is taken from end.
        os_disk_record.seek(f, 0, 0, &end, 2);
        EXPECT_EQ(end, 5ull << 30);
        os_disk_record.close(f);
    }
    EXPECT_EQ(files.open_now(), 0);
}

namespace {

// A child process that opens the file with `mode`, says so through the
// pipe, and holds the file until the parent closes its end.
pid_t holder(const std::string& path, uint32_t mode, int* said)
{
    // One pipe carries the child's answer to the parent, and the other tells the child when to let
    // go.
    int to_parent[2], to_child[2];
    if (pipe(to_parent) != 0 || pipe(to_child) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        // The child has to drop its own copy of this write end. Otherwise its read below would
        // never see the pipe close, and it would hold the file until the time limit.
        close(to_child[1]);
        close(to_parent[0]);
        exit_after_ms(10000);
        uint32_t status = 0;
        fs_open_file* f = disk_open_path(path, mode, &status);
        char answer = f ? 'y' : 'n';
        if (write(to_parent[1], &answer, 1) != 1)
            _exit(2);
        // Blocks here with the file still open. Nothing is ever sent; the read returns when the
        // parent closes its end.
        char c;
        (void)!read(to_child[0], &c, 1);
        if (f)
            os_disk_record.close(f);
        // Leaves without running the exit handlers or flushing the output buffers copied from the
        // parent.
        _exit(0);
    }
    // With this copy closed, a child that dies before answering shows up as the end of the pipe
    // instead of leaving the parent waiting.
    close(to_parent[1]);
    close(to_child[0]);
    char answer = 0;
    // Waiting for the answer fixes the order: the child's open is finished before the parent tries
    // its own.
    if (read(to_parent[0], &answer, 1) != 1 || answer != 'y')
        return -1;
    *said = to_child[1];
    close(to_parent[0]);
    return pid;
}

// Closing the descriptor wakes the child. Waiting for it to end makes sure that its hold on the
// file is gone before the next case starts.
void release(pid_t pid, int fd)
{
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
}

} // namespace

TEST(DiskShareModes, AnotherProcessIsRefusedOrAdmittedByTheSharing)
{
    temp_directory dir;
    std::string path = dir.file("shared", "data");
    // Sharing is checked in both directions. A holder with 0x201 lets others read, so 0x001 gets
    // in and 0x002 gets 9; but a harmless holder with 0x001 also blocks a newcomer asking for
    // 0x303, because that one tolerates nobody.
    struct { uint32_t held, asked, status; } cases[] = {
        {0x301, 0x001, 9},   // exclusive: no reader
        {0x303, 0x002, 9},
        {0x201, 0x001, 0},   // others may read: a reader is admitted
        {0x201, 0x002, 9},   //   and a writer is not
        {0x101, 0x002, 0},   // others may only write
        {0x101, 0x001, 9},
        {0x001, 0x303, 9},   // an exclusive open meets the reader already there
        {0x001, 0x201, 0},
    };
    for (auto& c : cases) {
        int said = -1;
        pid_t pid = holder(path, c.held, &said);
        ASSERT_GT(pid, 0);
        uint32_t status = 99;
        fs_open_file* f = disk_open_path(path, c.asked, &status);
        EXPECT_EQ(status, c.status) << std::hex << c.held << " then " << c.asked;
        if (f)
            os_disk_record.close(f);
        release(pid, said);
    }
    // The holder gone, an exclusive open is admitted.
    uint32_t status = 99;
    fs_open_file* f = disk_open_path(path, 0x303, &status);
    EXPECT_EQ(status, 0u);
    if (f)
        os_disk_record.close(f);
}

TEST(DiskShareModes, StrictLockingMakesAWriteOnlyOpenExclusive)
{
    temp_directory dir;
    std::string path = dir.file("strict", "x");
    disk_settings settings;
    // The mode 0x002 carries no sharing bits, so the setting alone decides whether the reader
    // below gets in. Here both opens come from the same process.
    settings.set(os_disk_strict_file_locking, 1);
    uint32_t status = 0;
    fs_open_file* w = disk_open_path(path, 0x002, &status);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(disk_open_path(path, 0x001, &status), nullptr);
    EXPECT_EQ(status, 9u);
    // The file has to be closed before it is opened again without the setting, or the first hold
    // would still count.
    os_disk_record.close(w);
    settings.set(os_disk_strict_file_locking, 0);
    w = disk_open_path(path, 0x002, &status);
    fs_open_file* r = disk_open_path(path, 0x001, &status);
    EXPECT_NE(r, nullptr);
    os_disk_record.close(r);
    os_disk_record.close(w);
}

TEST(DiskReadWrite, AccessIsHeldToTheModeAndThePositionTracked)
{
    temp_directory dir;
    std::string path = dir.file("rw", "0123456789");
    disk_settings settings;
    settings.set(os_disk_optimized_seeks, 1);
    uint32_t status = 0;
    fs_open_file* w = disk_open_path(path, 0x002, &status);
    char buffer[16];
    // The access bits of the open are enforced on both sides: a refused read or write returns -1
    // with status 2 and leaves the file usable for what it does allow.
    EXPECT_EQ(os_disk_record.read(w, buffer, 4), -1);   // a write-only file is not read
    EXPECT_EQ(w->status, 2u);
    EXPECT_EQ(os_disk_record.write(w, "ab", 2), 2);
    os_disk_record.close(w);
    fs_open_file* r = disk_open_path(path, 0x001, &status);
    EXPECT_EQ(os_disk_record.write(r, "x", 1), -1);
    EXPECT_EQ(r->status, 2u);
    // Tracking needs a known starting point, and the position is unknown after the open until a
    // seek sets it.
    EXPECT_EQ(os_disk_record.seek(r, 0, 0, nullptr, 0), 0u);
    EXPECT_EQ(os_disk_record.read(r, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "ab23");
    EXPECT_EQ(as_disk_file(r)->position, 4u);
    // Ten bytes hold "ab23456789" and four have been read, so a request for 16 returns the
    // remaining 6 and moves the position to 10.
    EXPECT_EQ(os_disk_record.read(r, buffer, 16), 6);
    EXPECT_EQ(os_disk_record.read(r, buffer, 16), 0);   // the end of a disk file is no error
    EXPECT_EQ(r->status, 0u);
    EXPECT_EQ(as_disk_file(r)->position, 10u);
    os_disk_record.close(r);
}

TEST(DiskSeek, AnOptimizedSeekMakesNoSystemCall)
{
    temp_directory dir;
    std::string path = dir.file("seek", "0123456789");
    disk_settings settings;
    settings.set(os_disk_optimized_seeks, 1);
    uint32_t status = 0;
    fs_open_file* f = disk_open_path(path, 0x001, &status);
    // Built after the open, so the counts below belong to the seeks and the read alone.
    counting_files files;
    uint64_t at = 0;
    EXPECT_EQ(os_disk_record.seek(f, 0, 0, &at, 0), 0u);   // the position is unknown after the open
    EXPECT_EQ(files.calls.seek, 1);
    char buffer[3];
    os_disk_record.read(f, buffer, 3);
    // The first seek set the position to 0 and the read moved it to 3. A seek to 3, or by 0 from
    // there, is therefore answered from the tracked value, and the count stays at 1.
    EXPECT_EQ(os_disk_record.seek(f, 3, 0, &at, 0), 3u);
    EXPECT_EQ(os_disk_record.seek(f, 0, 0, &at, 1), 3u);
    EXPECT_EQ(at, 3u);
    EXPECT_EQ(files.calls.seek, 1);
    EXPECT_EQ(os_disk_record.seek(f, 1, 0, &at, 1), 4u);   // a move is a call
    EXPECT_EQ(files.calls.seek, 2);
    settings.set(os_disk_optimized_seeks, 0);
    // With the setting off, even a move by 0 has to ask the system.
    EXPECT_EQ(os_disk_record.seek(f, 0, 0, &at, 1), 4u);
    EXPECT_EQ(files.calls.seek, 3);
    os_disk_record.close(f);
}

TEST(DiskSeek, BeyondFourGibibytesNeedsLargeFileMode)
{
    temp_directory dir;
    std::string path = dir.file("far", "x");
    disk_settings settings;
    settings.set(os_disk_optimized_seeks, 1);
    uint32_t status = 0;
    fs_open_file* f = disk_open_path(path, 0x003, &status);
    uint64_t at = 0;
    // The words 16 and 1 make 0x100000010, just past 4 GiB. Without large-file mode this is
    // refused with 8, and the tracked position becomes unknown, so a later seek cannot be answered
    // from it.
    EXPECT_EQ(os_disk_record.seek(f, 16, 1, &at, 0), 0xFFFFFFFFu);
    EXPECT_EQ(f->status, 8u);
    EXPECT_EQ(as_disk_file(f)->position, disk_position_unknown);
    os_disk_record.close(f);
    f = disk_open_path(path, 0x013, &status);
    // The return value holds just the low word, 16. Because a valid low word can also be
    // 0xFFFFFFFF, the status is what tells success from failure.
    EXPECT_EQ(os_disk_record.seek(f, 16, 1, &at, 0), 16u);
    EXPECT_EQ(at, 0x100000010ull);
    EXPECT_EQ(f->status, 0u);
    os_disk_record.close(f);
}

TEST(DiskInfo, KindsByTheHandlesType)
{
    temp_directory dir;
    std::string path = dir.file("info", "abcdef");
    uint32_t status = 0;
    fs_open_file* f = disk_open_path(path, 0x001, &status);
    fs_info info = {};
    // The request selects what is filled in. Sizes and times are both asked for here; the second
    // structure leaves out the times, and its field stays zero.
    info.request = fs_info_size | fs_info_times;
    EXPECT_EQ(os_disk_record.info(f, &info), 0);
    EXPECT_EQ(info.kind, 1u);
    EXPECT_EQ(info.size_low, 6u);
    EXPECT_NE(info.write_high, 0u);
    fs_info sizes_only = {};
    sizes_only.request = fs_info_size;
    os_disk_record.info(f, &sizes_only);
    EXPECT_EQ(sizes_only.write_high, 0u);   // only what was asked for is filled
    os_disk_record.close(f);
    fs_open_file* null_device = disk_open_path("/dev/null", 0x003, &status);
    ASSERT_NE(null_device, nullptr);
    os_disk_record.info(null_device, &info);
    EXPECT_EQ(info.kind, 16u);   // a character device that is no console
    os_disk_record.close(null_device);
}

TEST(DiskTruncate, EndsTheFileAtTheNewSize)
{
    temp_directory dir;
    std::string path = dir.file("cut", "0123456789");
    uint32_t status = 0;
    fs_open_file* f = disk_open_path(path, 0x003, &status);
    // Truncating also moves the file pointer to offset 4. Had it stayed at 0, the write that
    // follows would give "X123".
    EXPECT_EQ(os_disk_record.truncate(f, 4, 0), 0);
    EXPECT_EQ(f->status, 0u);
    EXPECT_EQ(os_disk_record.flush(f), 0);
    EXPECT_EQ(os_disk_record.write(f, "X", 1), 1);   // the pointer is at the new end
    os_disk_record.close(f);
    EXPECT_EQ(dir.read("cut"), "0123X");
}

// Run in a child with a time limit: a pipe whose other end never comes
// would block, and a write without a reader must not end the process.
TEST(DiskPipes, AnEndedPipeGivesNoBytesAndStatus25)
{
    temp_directory dir;
    std::string fifo = dir.at("fifo");
    // Opening one end of a fifo waits for the other, so each half of the test needs a second
    // thread for the opposite end.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The exit code names the step that failed: 3 for the writer's open, 4 for the first read, 5
    // for the end of the pipe, 6 for the write without a reader.
    EXPECT_EXIT(
        {
            exit_after_ms(5000);
            std::thread writer([&] {
                // A status of its own, because the main thread is using the other one at the same
                // time.
                uint32_t st = 0;
                fs_open_file* w = disk_open_path(fifo, 0x002, &st);
                if (!w)
                    _exit(3);
                // Two bytes fit in the pipe's buffer, so the writer can finish and be joined
                // before anything is read.
                os_disk_record.write(w, "hi", 2);
                os_disk_record.close(w);
            });
            uint32_t status = 0;
            fs_open_file* r = disk_open_path(fifo, 0x001, &status);
            writer.join();
            char buffer[8];
            if (!r || os_disk_record.read(r, buffer, 8) != 2)
                _exit(4);
            if (os_disk_record.read(r, buffer, 8) != 0 || r->status != 25)
                _exit(5);
            os_disk_record.close(r);
            std::thread reader([&] {
                uint32_t st = 0;
                // This reader exists to let the writer's open succeed. It closes at once and is
                // joined before the write, so the four bytes find nobody: 0 written and status 25.
                if (fs_open_file* rr = disk_open_path(fifo, 0x001, &st))
                    os_disk_record.close(rr);
            });
            fs_open_file* w = disk_open_path(fifo, 0x002, &status);
            reader.join();
            if (!w || os_disk_record.write(w, "lost", 4) != 0 || w->status != 25)
                _exit(6);
            os_disk_record.close(w);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(DiskOpen, ANetworkFileIsFlushedBeforeItIsClosed)
{
    temp_directory dir;
    std::string path = dir.file("remote", "x");
    for (uint32_t sync : {0u, 1u}) {
        disk_settings settings;
        settings.set(os_disk_sync_network_file_time, sync);
        counting_files files;
        // The faked volume answer makes a local file count as lying on a network drive, so no real
        // share is needed.
        files.volume = [](const char*, plat_volume* v) {
            *v = {1, 4096, 100, 50};
            return 0u;
        };
        uint32_t status = 0;
        fs_open_file* f = disk_open_path(path, 0x003, &status);
        ASSERT_NE(f, nullptr);
        // Without the setting every file counts as on a fixed drive.
        EXPECT_EQ(as_disk_file(f)->drive_type, sync ? 4u : 3u);
        os_disk_record.close(f);
        // The flush belongs to the close: nothing was written, and still a network file has to be
        // flushed once.
        EXPECT_EQ(files.calls.flush, sync ? 1 : 0);
        EXPECT_EQ(files.calls.volume, sync ? 1 : 0);
    }
}
