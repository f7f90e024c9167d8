// The device file system: its names, the access each row allows, the
// console through the screen layer's words, the standard rows, pipes,
// printers and serial lines on files and ptys, and its record's slots.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>
#include <string>
#include <thread>
#include "kernel/file_name_records.h"
#include "kernel/file_system_chain.h"
#include "os/device_files.h"
#include "os/device_names.h"
#include "os/os_startup.h"
#include "platform/lock.h"
#include "support/device_console.h"
#include "support/temp_directory.h"
#include "tarnrun/tarnrun.h"

namespace {

// Calls the slots of os_dev_record directly and checks what comes back: an open takes a device
// name and an access mode, and the dev_file it returns is read, written, positioned and closed
// through its head. Ptys, pipes and temporary files stand in for hardware, put in place through
// the paths and descriptors in os_dev_paths before the open that uses them. Console traffic passes
// through two replaceable function pointers, with device_console supplying input and recording
// output. All of this is process-wide state, so tests that repoint a standard row put it back to
// console.terminal before their pipe closes.
TEST(DeviceNames, TheParseFindsTheRowAndTheDeviceToOpen)
{
    // An index of -1 means that the text is no device name. Case does not matter, and one leading
    // slash or one trailing colon is dropped: "/con" and "nul:" match, while "//con" and "con::"
    // do not. A family name without a digit gets the first device, so "LPT" gives row 6 and
    // "lpt1", while "lpt3:" gives row 12 and keeps its own digit.
    struct row {
        const char* name;
        int index;
        const char* device;
    } rows[] = {
        {":CI:", 1, "con"},      {"lpt3:", 12, "lpt3"},   {"/con", 5, "con"},      {"COM2", 14, "com2"},
        {"LPT", 6, "lpt1"},      {"STDERR:", 18, "con"},  {"/STDERR", 18, "con"},  {"\\stderr", 18, "con"},
        {"cOm9", 14, "com9"},    {"Nul", 10, "nul"},      {"nul:", 10, "nul"},     {":bb", 0, "nul"},
        {":co", 2, "con"},       {":Ce:", 15, "con"},     {"Prn", 8, "lpt1"},      {"aux", 13, "com1"},
        {"RDR", 3, "com1"},      {"PUN", 11, "com1"},     {":LP", 4, "lpt1"},      {"lst", 9, "lpt1"},
        {"err", 7, "con"},       {"stdin", 16, "con"},    {"STDOUT:", 17, "con"},  {"lpt0", 12, "lpt0"},
        {"STDERRX", -1, ""},     {"LPT10", -1, ""},       {"", -1, ""},            {":", -1, ""},
        {"/", -1, ""},           {"//con", -1, ""},       {"con::", -1, ""},       {"COMX", -1, ""},
        {"LPT1X", -1, ""},       {"dir/con", -1, ""},     {"co", -1, ""},          {"CONS", -1, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The buffer starts empty and is compared for matching names alone, so nothing is promised
        // here about its contents after a failed parse.
        char device[dev_device_size] = "";
        // A length of -1 takes the name up to its terminator.
        EXPECT_EQ(dev_parse_name(r.name, -1, device), r.index);
        if (r.index >= 0) {
            EXPECT_STREQ(device, r.device);
        }
        // The device buffer is optional: with null the same row must come back.
        EXPECT_EQ(dev_parse_name(r.name, -1, nullptr), r.index);
    }
    // A length shorter than the text: only that much is the name.
    EXPECT_EQ(dev_parse_name("NULXYZ", 3, nullptr), 10);
}

class DeviceFiles : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // This runs before each test, so cobinit has to return 0 again when several tests share
        // one process.
        ASSERT_EQ(cobinit(), 0);
        ASSERT_TRUE(console.ready());
        saved_kind = os_application_kind;
    }
    // One test switches the application kind. Restoring it here also covers a test that leaves
    // early on a failed ASSERT.
    void TearDown() override { os_application_kind = saved_kind; }

    // The cast back to dev_file relies on head lying at the start of that structure. The mount is
    // a local that ends with this call, so an opened file must not depend on its address.
    dev_file* open(const char* name, uint32_t mode, uint32_t* status)
    {
        fs_mount mount = {&os_dev_record, nullptr};
        return reinterpret_cast<dev_file*>(os_dev_record.open(&mount, name, mode, status));
    }
    // For opens expected to follow the plain rule: 0 with a file, 20 without one. Starting at 99
    // shows that the status is written in both cases. The check does not stop the test, so callers
    // still have to test the pointer.
    dev_file* open(const char* name, uint32_t mode)
    {
        uint32_t status = 99;
        dev_file* f = open(name, mode, &status);
        EXPECT_EQ(status, f ? 0u : 20u) << name;
        return f;
    }
    static int32_t read(dev_file* f, void* buffer, uint32_t count) { return os_dev_record.read(&f->head, buffer, count); }
    static int32_t write(dev_file* f, const std::string& text)
    {
        return os_dev_record.write(&f->head, text.data(), uint32_t(text.size()));
    }
    static void close(dev_file* f) { EXPECT_EQ(os_dev_record.close(&f->head), 0); }
    static uint32_t info_kind(dev_file* f)
    {
        // The request field stays zero, and the device record is still expected to fill in the
        // kind.
        fs_info info = {};
        os_dev_record.info(&f->head, &info);
        return info.kind;
    }
    // Points the standard row at the descriptor.
    static void standard(int stream, int fd) { os_dev_paths.standard[stream] = fd; }

    // Rebuilt with the fixture for each test. Its input, written text and counters are static,
    // however, so tests set or clear the ones they compare.
    device_console console;
    temp_directory dir;
    uint32_t saved_kind = 0;
};

TEST_F(DeviceFiles, TheChainGivesDeviceNamesToTheDeviceFileSystem)
{
    for (const char* name : {":CI:", "lpt3:", "/con", "COM2", "STDERR:", "/STDERR", "nul", "Con"}) {
        SCOPED_TRACE(name);
        uint32_t error = 0;
        rt_fname* parsed = rt_fname_parse(name, -1, &error, rt_fname_is_split);
        ASSERT_NE(parsed, nullptr);
        fs_mount h = {};
        // The directory part of the parsed name is what the chain is asked about. Whichever record
        // claims it is left in h, and fs_release gives that claim back.
        fs_mount* m = fs_first(&h, parsed->head.directory);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(h.record, &os_dev_record);
        fs_release(&h);
        rt_fname_release(parsed);
    }
    fs_mount h = {};
    // An empty name has to be turned down here, because the disk record claims it.
    EXPECT_EQ(os_dev_record.claim(&h, ""), nullptr);
    EXPECT_EQ(os_dev_record.claim(&h, nullptr), nullptr);
    EXPECT_EQ(os_dev_record.claim(&h, "STDERRX"), nullptr);
    EXPECT_EQ(os_dev_record.flags, 0x21u);
}

TEST_F(DeviceFiles, EachRowAllowsOnlyItsAccess)
{
    std::string lp1 = dir.file("lp1");
    // os_dev_paths holds a bare pointer, so the string must outlive the opens that use it. Entry 1
    // belongs to LPT2, since the printer table counts from LPT1 at 0.
    os_dev_paths.printer[1] = lp1.c_str();
    // A mode passes when it asks for something and for nothing beyond what the row allows. LPT2
    // takes writing alone, so read and write together are refused even though half of the request
    // would be fine; CON takes either or both, but not 0.
    struct row {
        const char* name;
        uint32_t mode;
        bool opens;
    } rows[] = {
        {"LPT2:", fs_access_read, false}, {"LPT2:", fs_access_read | fs_access_write, false},
        {"LPT2:", fs_access_write, true}, {":CI", fs_access_write, false},
        {":CI", fs_access_read, true},    {":CO", fs_access_read, false},
        {":CO", 0, false},                {"CON", fs_access_read, true},
        {"CON", fs_access_write, true},   {"CON", fs_access_read | fs_access_write, true},
        {"CON", 0, false},                {"NUL", fs_access_read | fs_access_write, true},
        {"STDERR", fs_access_read, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.name << " mode " << r.mode);
        uint32_t status = 99;
        dev_file* f = open(r.name, r.mode, &status);
        EXPECT_EQ(f != nullptr, r.opens);
        EXPECT_EQ(status, r.opens ? 0u : 20u);
        if (f)
            close(f);
    }
    uint32_t status = 0;
    EXPECT_EQ(open("plain.dat", fs_access_read, &status), nullptr);
    EXPECT_EQ(status, 20u);
    // A null path says that the device does not exist, and the open answers 20 just as it does for
    // a wrong access.
    os_dev_paths.printer[2] = nullptr;
    EXPECT_EQ(open("LPT3", fs_access_write, &status), nullptr);   // no such device here
    EXPECT_EQ(status, 20u);
}

TEST_F(DeviceFiles, APrinterThatIsADiskFileCanBePositionedAndHasAWriteLimit)
{
    std::string lp0 = dir.file("lp0");
    os_dev_paths.printer[0] = lp0.c_str();
    dev_file* f = open("PRN", fs_access_write);
    ASSERT_NE(f, nullptr);
    // The kind comes from what the path turns out to be, not from the printer name, and it is what
    // makes the seek and truncate below possible.
    EXPECT_EQ(f->kind, uint32_t(dev_kind_disk));
    EXPECT_EQ(f->flags & 0xFF, 0u);
    EXPECT_EQ(f->stream, 4660u);
    EXPECT_EQ(f->write_limit_ms, 30000u);
    EXPECT_EQ(f->read_limit_ms, 0u);
    // The file goes from "page" to "pONE" once three bytes are written at offset 1, so its size
    // stays 4. Truncating to 2 then leaves "pO".
    EXPECT_EQ(write(f, "page"), 4);
    uint64_t at = 0;
    // The offset is passed as a low and a high word, followed by the place for the full result and
    // the origin. The return value is the low word of the new position.
    EXPECT_EQ(os_dev_record.seek(&f->head, 1, 0, &at, 0), 1u);
    EXPECT_EQ(at, 1u);
    EXPECT_EQ(write(f, "ONE"), 3);
    EXPECT_EQ(os_dev_record.flush(&f->head), 0);
    EXPECT_EQ(f->head.status, 0u);
    fs_info info = {};
    os_dev_record.info(&f->head, &info);
    EXPECT_EQ(info.kind, fs_kind_disk);
    EXPECT_EQ(info.size_low, 4u);
    // Success is read from head.status, which the truncate has to leave at 0.
    os_dev_record.truncate(&f->head, 2, 0);
    EXPECT_EQ(f->head.status, 0u);
    close(f);
    EXPECT_EQ(dir.read("lp0"), "pO");
}

TEST_F(DeviceFiles, ASerialLineOnAPtyIsRawExclusiveAndHasAReadLimit)
{
    console.written.clear();
    plat_pty line{};
    ASSERT_EQ(plat_pty_open(&line), 0u);
    os_dev_paths.serial[0] = line.path;
    // Both names lead to serial[0]. The second pass also shows that closing an exclusively opened
    // line lets it be opened again.
    for (const char* name : {"COM1", "AUX"}) {
        SCOPED_TRACE(name);
        dev_file* f = open(name, fs_access_read | fs_access_write);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->read_limit_ms, 30000u);
        EXPECT_EQ(f->write_limit_ms, 0u);
        EXPECT_TRUE(plat_pty_is_exclusive(f->handle));
        EXPECT_TRUE(plat_pty_is_raw(f->handle));
        EXPECT_TRUE(plat_pty_ignores_carrier(f->handle));   // opened without waiting for a carrier
        // A serial line is no console: its bytes go to the line, not the screen.
        EXPECT_EQ(f->kind, uint32_t(dev_kind_other));
        EXPECT_EQ(info_kind(f), fs_kind_device);
        EXPECT_EQ(write(f, "at"), 2);
        char got[4] = {};
        // The leading colons matter: inside the fixture a plain read or write would find its own
        // helpers instead of the system calls. The control end sees what the device sent.
        EXPECT_EQ(::read(line.control, got, sizeof got), 2);
        EXPECT_EQ(std::string(got, 2), "at");
        ASSERT_EQ(::write(line.control, "ok", 2), 2);
        char in[2] = {};
        // Two bytes without a line end are delivered because the line is raw, and the read returns
        // once its count is met instead of waiting out the 30 seconds.
        EXPECT_EQ(read(f, in, 2), 2);
        EXPECT_EQ(std::string(in, 2), "ok");
        close(f);
    }
    EXPECT_EQ(console.writes, 0);
    plat_pty_close(&line);
}

TEST_F(DeviceFiles, TheConsoleOnAPtyTakesEachAccessAndIsAConsole)
{
    for (uint32_t mode : {1u, 2u, 3u}) {
        dev_file* f = open("CON", mode);
        ASSERT_NE(f, nullptr) << mode;
        EXPECT_EQ(f->kind, uint32_t(dev_kind_console));
        EXPECT_EQ(info_kind(f), fs_kind_console);
        EXPECT_EQ(f->stream, 4660u);
        // CON carries the fixed flag for all three modes and no input flag, even when opened for
        // reading alone.
        EXPECT_EQ(f->flags & 0xFF, uint32_t(dev_flag_fixed));
        close(f);
    }
}

TEST_F(DeviceFiles, ConsoleReadsThroughTheLineReadPadOrEndTheLine)
{
    // The count is 10. A shorter line gets a line end, so "abc" returns 4 bytes, or with the
    // padding bit is filled with blanks to 10. A line of exactly 10 has room for neither, and an
    // empty line still returns something, which keeps it distinct from the end of input.
    struct row {
        const char* line;
        uint32_t mode;
        const char* expected;
        int32_t count;
    } rows[] = {
        {"abc", fs_access_read, "abc\n", 4},
        {"abc", fs_access_read | fs_pad_console_input, "abc       ", 10},
        {"abcdefghij", fs_access_read, "abcdefghij", 10},   // no line end past the count
        {"abcdefghij", fs_access_read | fs_pad_console_input, "abcdefghij", 10},
        {"", fs_access_read, "\n", 1},
        {"", fs_access_read | fs_pad_console_input, "          ", 10},
    };
    for (const char* name : {":CI", "CON"}) {
        for (const row& r : rows) {
            SCOPED_TRACE(testing::Message() << name << " \"" << r.line << "\" mode " << std::hex << r.mode);
            device_console::input = std::string(r.line) + "\n";
            device_console::input_at = 0;
            dev_file* f = open(name, r.mode);
            ASSERT_NE(f, nullptr);
            // Larger than the count and filled with '#', so that a terminator or any padding
            // written past the returned bytes shows up.
            char buffer[14];
            memset(buffer, '#', sizeof buffer);
            EXPECT_EQ(read(f, buffer, 10), r.count);
            EXPECT_EQ(std::string(buffer, size_t(r.count)), r.expected);
            EXPECT_EQ(std::string(buffer + r.count, sizeof buffer - size_t(r.count)),
                      std::string(sizeof buffer - size_t(r.count), '#'));
            // Then the end of input: no bytes.
            EXPECT_EQ(read(f, buffer, 10), 0);
            EXPECT_EQ(f->head.status, 0u);
            close(f);
        }
    }
    // The line read must be handed the area of the thread that called the device read.
    EXPECT_EQ(device_console::last_area, rt_thread_area_current());
}

namespace {
// Starts as true so that the test fails if the write function is never reached.
bool lock_was_free_elsewhere = true;
int32_t write_checking_lock(void*, const char*, uint32_t length)
{
    // Another thread cannot take the screen lock while the write runs.
    std::thread([] {
        // The try is made from a second thread because a lock that its owner may enter again would
        // look free to the writing thread. Joining before the return also makes the plain bool
        // ready to read.
        plat_lock* lock = static_cast<plat_lock*>(rt_thread_area_current()->console_lock);
        if (plat_lock_try_enter(lock)) {
            lock_was_free_elsewhere = true;
            // A lock that was taken has to be given back before this thread ends, or later writes
            // would block.
            plat_lock_leave(lock);
        } else {
            lock_was_free_elsewhere = false;
        }
    }).join();
    return int32_t(length);
}
int32_t write_short(void*, const char*, uint32_t length) { return int32_t(length / 2); }
} // namespace

TEST_F(DeviceFiles, ConsoleWritesGoThroughTheTtyWriteUnderTheScreenLock)
{
    for (const char* name : {":CO", ":CE", "CON", "STDOUT", "ERR"}) {
        SCOPED_TRACE(name);
        device_console::written.clear();
        dev_file* f = open(name, fs_access_write);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(write(f, "hello"), 5);
        EXPECT_EQ(device_console::written, "hello");
        close(f);
    }
    // Set before the open here, but replaced further down while the file is still open: the
    // pointer is looked up at the write, not remembered by the file.
    os_console_tty_write = write_checking_lock;
    dev_file* f = open(":CO", fs_access_write);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(write(f, "x"), 1);
    EXPECT_FALSE(lock_was_free_elsewhere);
    // Fewer bytes than asked fail the write.
    os_console_tty_write = write_short;
    // Of 4 bytes the function reports 2, and the caller gets -1, not the partial count.
    EXPECT_EQ(write(f, "four"), -1);
    EXPECT_NE(f->head.status, 0u);
    close(f);
}

TEST_F(DeviceFiles, WithoutTheScreenWordsTheConsoleUsesItsDescriptor)
{
    // With both pointers null the console has to fall back on its own descriptor, so the bytes now
    // pass through the pty and can be checked at its control end.
    os_console_read_line = nullptr;
    os_console_tty_write = nullptr;
    dev_file* f = open("CON", fs_access_read | fs_access_write);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(write(f, "shown"), 5);
    char got[16] = {};
    EXPECT_EQ(::read(console.pty.control, got, sizeof got), 5);
    EXPECT_EQ(std::string(got, 5), "shown");
    ASSERT_EQ(::write(console.pty.control, "typed\n", 6), 6);
    char line[16];
    memset(line, '#', sizeof line);
    // Ten bytes are asked for, but a terminal read ends with the line, so 6 come back. Comparing 7
    // characters proves that the byte after them was left alone.
    EXPECT_EQ(read(f, line, 10), 6);
    EXPECT_EQ(std::string(line, 7), "typed\n#");
    close(f);
}

// Owns both ends of a pipe and closes whatever is still open. Close-on-exec is set at creation,
// and a later test relies on finding that flag unchanged.
struct pipe_pair {
    int fds[2] = {-1, -1};
    pipe_pair() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
    ~pipe_pair()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    void close_end(int i)
    {
        ::close(fds[i]);
        // Marks the end as closed so that the destructor does not close the number again, which by
        // then may belong to another descriptor.
        fds[i] = -1;
    }
};

TEST_F(DeviceFiles, StandardInputFromAPipeCollectsUntilTheCountOrTheEnd)
{
    // The reader asks for 100 bytes. With 150 sent it must stop at 100 although the pipe stays
    // open, with 40 it must go on until the writer closes, and with none it must return 0 without
    // an error.
    struct row {
        std::string sent;
        bool ends;
        std::string got;
    } rows[] = {
        {std::string(150, 'a'), false, std::string(100, 'a')},
        {std::string(40, 'b'), true, std::string(40, 'b')},
        {"", true, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.sent.size());
        pipe_pair p;
        standard(0, p.fds[0]);
        dev_file* f = open(":CI", fs_access_read);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->kind, uint32_t(dev_kind_other));
        EXPECT_EQ(info_kind(f), fs_kind_device);
        EXPECT_EQ(f->flags & 0xFF, uint32_t(dev_flag_fixed | dev_flag_input));
        // The bytes arrive in parts, so one read of the pipe is not enough.
        std::thread writer([&] {
            // Parts of 30 bytes mean that the first row needs four of them to reach 100. The
            // surplus 50 stay in the pipe's buffer, so the writer can finish without another read.
            for (size_t at = 0; at < r.sent.size(); at += 30) {
                std::string part = r.sent.substr(at, 30);
                EXPECT_EQ(::write(p.fds[1], part.data(), part.size()), ssize_t(part.size()));
                usleep(2000);
            }
            if (r.ends)
                p.close_end(1);
        });
        char buffer[120];
        int32_t n = read(f, buffer, 100);
        // The thread uses the pipe pair and may close one end of it, so it has to finish before
        // anything is torn down.
        writer.join();
        // A negative count turned into a size would be enormous, hence the guard for a failed
        // read.
        EXPECT_EQ(std::string(buffer, size_t(n < 0 ? 0 : n)), r.got);
        EXPECT_EQ(f->head.status, 0u);
        EXPECT_EQ(device_console::reads, 0);
        close(f);
        // Must come before the pipe pair goes out of scope at the end of this pass, or the row
        // would name a closed descriptor.
        standard(0, console.terminal);
    }
}

TEST_F(DeviceFiles, ClosingAStandardRowLeavesItsDescriptorOpen)
{
    // Standard rows borrow their descriptor. Repeating :CO shows that it still works after earlier
    // closes, and the flag comparison shows that it is open and unaltered.
    pipe_pair p;
    standard(1, p.fds[1]);
    for (const char* name : {":CO", "STDOUT", ":CO"}) {
        dev_file* f = open(name, fs_access_write);
        ASSERT_NE(f, nullptr);
        close(f);
        EXPECT_EQ(fcntl(p.fds[1], F_GETFD), FD_CLOEXEC) << name;
    }
    standard(1, console.terminal);
    for (int fd : {0, 1, 2})
        EXPECT_NE(fcntl(fd, F_GETFD), -1) << fd;
    // A device's own descriptor is closed with it.
    dev_file* f = open("NUL", fs_access_write);
    ASSERT_NE(f, nullptr);
    // Copied out first because the file cannot be used once it is closed.
    int own = f->handle;
    EXPECT_GT(own, 2);
    close(f);
    EXPECT_EQ(fcntl(own, F_GETFD), -1);
}

TEST_F(DeviceFiles, WritingToAPipeWithoutAReaderLosesNothingSilently)
{
    pipe_pair p;
    // Without a reader the system answers the write with SIGPIPE, which ends a process by default.
    // The device has to absorb that and report 0 bytes with its own status instead of -1.
    p.close_end(0);
    standard(1, p.fds[1]);
    dev_file* f = open(":CO", fs_access_write);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(write(f, "x"), 0);
    EXPECT_EQ(f->head.status, uint32_t(fs_status_pipe_ended));
    // The signal was consumed: none is pending, and the process lives.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    close(f);
    standard(1, console.terminal);
}

TEST_F(DeviceFiles, DevicesDoNotSeekAndOnlyDisksTruncateOrFlush)
{
    pipe_pair p;
    standard(1, p.fds[1]);
    for (const char* name : {"NUL", ":CO", "CON"}) {
        SCOPED_TRACE(name);
        dev_file* f = open(name, fs_access_write);
        ASSERT_NE(f, nullptr);
        uint64_t at = 0;
        // A leftover value that the seek has to clear: not being able to seek is reported through
        // the all-ones position, while the status says 0.
        f->head.status = 99;
        EXPECT_EQ(os_dev_record.seek(&f->head, 10, 0, &at, 0), 0xFFFFFFFFu);
        EXPECT_EQ(at, ~uint64_t(0));
        EXPECT_EQ(f->head.status, 0u);
        os_dev_record.truncate(&f->head, 0, 0);
        EXPECT_NE(f->head.status, 0u);
        // Cleared so that the flush has to set an error of its own rather than inherit the one
        // from the truncate.
        f->head.status = 0;
        os_dev_record.flush(&f->head);
        EXPECT_NE(f->head.status, 0u);
        close(f);
    }
    standard(1, console.terminal);
}

TEST_F(DeviceFiles, StatAnswersForDevicesAndRefusesOtherNames)
{
    std::string lp1 = dir.file("lp1", "12345");
    os_dev_paths.printer[1] = lp1.c_str();
    os_dev_paths.printer[4] = "/nonexistent/lp4";
    // The kind follows the thing behind the path: LPT2 is a disk because it points to a regular
    // file, while LPT5 has a valid name but a missing path and gets the same 20 as a name that is
    // no device.
    struct row {
        const char* name;
        int answer;
        uint32_t kind;
    } rows[] = {
        {":CO", 0, fs_kind_console}, {"STDIN", 0, fs_kind_console}, {"con", 0, fs_kind_console},
        {"nul", 0, fs_kind_device},  {"LPT2", 0, fs_kind_disk},      {"LPT5", 20, 0},
        {"plain", 20, 0},            {"STDERRX", 20, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fs_info info = {};
        info.kind = 77;
        // No mount is needed, since the name alone picks the device.
        EXPECT_EQ(os_dev_record.stat(nullptr, r.name, &info), r.answer);
        if (r.answer == 0) {
            EXPECT_EQ(info.kind, r.kind);
        }
    }
    fs_info info = {};
    os_dev_record.stat(nullptr, "LPT2", &info);
    EXPECT_EQ(info.size_low, 5u);
    // Not a directory, whatever a device is.
    EXPECT_EQ(fs_is_directory("nul"), 0);
    EXPECT_EQ(fs_is_directory(":CO"), 0);
}

TEST_F(DeviceFiles, AWindowedApplicationEmulatesTheConsoleItCannotOpen)
{
    // The path cannot be opened, so the result depends on the application kind alone: a console
    // application gets 20, a windowed one gets an emulated console.
    os_dev_paths.console = "/nonexistent/tty";
    uint32_t status = 0;
    os_application_kind = os_kind_console;
    EXPECT_EQ(open("CON", fs_access_read | fs_access_write, &status), nullptr);
    EXPECT_EQ(status, 20u);
    os_application_kind = os_kind_gui;
    dev_file* f = open("CON", fs_access_read | fs_access_write);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(os_dev_console_number(), 100u);
    EXPECT_EQ(f->stream, 100u);
    // There is no descriptor at all, so the reads and writes below can only work through the
    // console functions.
    EXPECT_EQ(f->handle, -1);
    EXPECT_EQ(f->flags & 0xFF, 0x09u);
    EXPECT_EQ(f->kind, uint32_t(dev_kind_console));
    EXPECT_EQ(info_kind(f), fs_kind_console);
    device_console::input = "one line\nsecond\n";
    device_console::input_at = 0;
    char buffer[20];
    // One read takes one line even though "second" would still fit in the 20 bytes.
    EXPECT_EQ(read(f, buffer, 20), 9);
    EXPECT_EQ(std::string(buffer, 9), "one line\n");
    device_console::written.clear();
    EXPECT_EQ(write(f, "out"), 3);
    EXPECT_EQ(device_console::written, "out");
    close(f);
    // Still no other row opens without its device.
    os_dev_paths.printer[0] = "/nonexistent/lp0";
    EXPECT_EQ(open("LPT1", fs_access_write, &status), nullptr);
    EXPECT_EQ(status, 20u);
    // A wrong access stays wrong.
    EXPECT_EQ(open(":CI", fs_access_write, &status), nullptr);
}

TEST_F(DeviceFiles, UnsupportedSlotsAnswerAsTheContractSays)
{
    dev_file* f = open("NUL", fs_access_read | fs_access_write);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(os_dev_record.unlock(&f->head, 0, 0, 0, 0, 0, 1), 0);
    fs_search* search = nullptr;
    char found[260];
    fs_dir_entry entry;
    EXPECT_EQ(os_dev_record.find_first(nullptr, &search, nullptr, 0, found, &entry), 2);
    // These slots are null rather than functions that fail, so a caller has to test them before
    // calling.
    EXPECT_EQ(os_dev_record.get_flags, nullptr);
    EXPECT_EQ(os_dev_record.get_base, nullptr);
    char buffer[4];
    EXPECT_EQ(read(f, buffer, 4), 0);   // /dev/null ends at once
    EXPECT_EQ(write(f, "gone"), 4);
    close(f);
    // The state is just some non-null pointer, there to show that release clears both fields.
    fs_mount h = {&os_dev_record, this};
    EXPECT_EQ(os_dev_record.release(&h), 0);
    EXPECT_EQ(h.record, nullptr);
    EXPECT_EQ(h.state, nullptr);
}

namespace {
int busy_answers = 0;
int open_attempts = 0;
// Stands in for the platform's open: answers busy while the counter lasts, then passes the call
// on. The counter goes below zero afterwards, so it has to be set again before each use.
uint32_t busy_open(const char* path, uint32_t access, int* fd)
{
    open_attempts++;
    if (busy_answers-- > 0)
        return plat_device_busy;
    return plat_devices_system.open(path, access, fd);
}
struct fake_open {
    fake_open() { plat_devices.open = busy_open; }
    // Puts the whole table back, so the replacement cannot reach later tests even if this one ends
    // early.
    ~fake_open() { plat_devices = plat_devices_system; }
};
} // namespace

TEST_F(DeviceFiles, ABusyDeviceIsTriedThreeTimesMore)
{
    fake_open fake;
    // One try plus three repeats makes four at most. With 3 busy answers the fourth try succeeds;
    // with 4 the open gives up with 20, although a fifth try would have worked.
    struct row {
        int busy;
        bool opens;
        int attempts;
    } rows[] = {{0, true, 1}, {2, true, 3}, {3, true, 4}, {4, false, 4}, {9, false, 4}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.busy);
        busy_answers = r.busy;
        open_attempts = 0;
        uint32_t status = 99;
        dev_file* f = open("NUL", fs_access_write, &status);
        EXPECT_EQ(f != nullptr, r.opens);
        EXPECT_EQ(status, r.opens ? 0u : 20u);
        EXPECT_EQ(open_attempts, r.attempts);
        if (f)
            close(f);
    }
    // The standard rows never open a path while their descriptor is there.
    busy_answers = 0;
    open_attempts = 0;
    dev_file* f = open(":CO", fs_access_write);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(open_attempts, 0);
    close(f);
}

TEST_F(DeviceFiles, TheWaitLimitsEndAReadWithNothingAndFailAWrite)
{
    plat_pty line{};
    ASSERT_EQ(plat_pty_open(&line), 0u);
    os_dev_paths.serial[1] = line.path;
    dev_file* f = open("COM2", fs_access_read | fs_access_write);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->read_limit_ms, 30000u);
    // Changing the field on an open file takes effect because the limit is looked at during the
    // read.
    f->read_limit_ms = 30;   // not waited out in full here
    char buffer[8];
    // Running out of time counts as nothing to read: 0 bytes and status 0, just like the end of
    // input.
    EXPECT_EQ(read(f, buffer, 8), 0);
    EXPECT_EQ(f->head.status, 0u);
    close(f);
    plat_pty_close(&line);

    // A pipe nobody empties: the bounded write fails rather than hanging.
    pipe_pair p;
    ASSERT_EQ(fcntl(p.fds[1], F_SETFL, O_NONBLOCK), 0);
    std::string block(4096, 'z');
    // Fills the pipe until a write is refused. The descriptor has to be non-blocking for this, or
    // the loop would hang on the first block that does not fit.
    while (::write(p.fds[1], block.data(), block.size()) > 0) {
    }
    // Blocking again, so that it is the write limit that ends the next write and not the
    // descriptor's mode.
    ASSERT_EQ(fcntl(p.fds[1], F_SETFL, 0), 0);
    standard(1, p.fds[1]);
    dev_file* out = open(":CO", fs_access_write);
    ASSERT_NE(out, nullptr);
    out->write_limit_ms = 30;
    // The read end is still open here, so this is a timeout and not an ended pipe. Unlike a read,
    // it is reported as an error.
    EXPECT_EQ(write(out, "more"), -1);
    EXPECT_NE(out->head.status, 0u);
    close(out);
    standard(1, console.terminal);
}

} // namespace
