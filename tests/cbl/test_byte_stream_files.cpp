// Byte-stream files: open and create, reads and writes at offsets, the
// statuses of their edge cases, devices, close and the handle checks.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <string>
#include "cbl/byte_stream_files.h"
#include "cbl/byte_stream_support.h"
#include "kernel/tunables.h"
#include "os/error_status.h"
#include "support/device_console.h"
#include "support/fake_file_systems.h"
#include "support/temp_directory.h"

namespace {

// Runs byte-stream files through their whole life: a name is opened or created, the handle goes
// through reads, writes and size queries, and closing makes it unknown again. The calls mostly go
// through the bst helpers, and straight to the CBL routines where the raw big-endian fields or the
// handle's address matter. Edge cases sit in row tables, each row traced so that a failure names
// its input. The list of open streams is shared by the whole process, so it is set up before each
// test and emptied after it, while the temporary directory still exists.
class ByteStreamFiles : public ::testing::Test {
  protected:
    void SetUp() override { byte_stream_list_init(); }
    void TearDown() override { byte_stream_close_all(); }
    temp_directory dir;
};

// A 10-byte file "0123456789" open for reading.
struct ten_bytes {
    void* h = nullptr;
    // EXPECT is used because gtest's ASSERT macros cannot return from a constructor. If the open
    // fails, h stays null and the destructor's close is merely answered with the bad-handle
    // status.
    explicit ten_bytes(const temp_directory& d)
    {
        d.file("ten", "0123456789");
        EXPECT_EQ(bst::open(d.at("ten"), 1, 3, h), 0);
    }
    ~ten_bytes() { bst::close(h); }
};

} // namespace

TEST_F(ByteStreamFiles, ACreatedFileIsWrittenReadBackAndClosed)
{
    void* h = nullptr;
    uint8_t device = 0;
    // ASSERT ends the test here on failure, since every later call needs the handle.
    ASSERT_EQ(bst::create(dir.at("new.dat"), 3, 3, h, &device), 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(device, 0);
    EXPECT_EQ(bst::write(h, 0, "hello, "), 0);
    // Offset 7 is the length of "hello, ", so the two writes meet without a gap and make 7 + 5 =
    // 12 bytes.
    EXPECT_EQ(bst::write(h, 7, "world"), 0);
    char buffer[16] = {};
    bst::transfer t = bst::read(h, 0, 12, buffer);
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(std::string(buffer, 12), "hello, world");
    EXPECT_EQ(bst::close(h), 0);
    // Read again by name after the close, so the bytes are checked in the file itself and not only
    // through the handle.
    EXPECT_EQ(dir.read("new.dat"), "hello, world");
}

TEST_F(ByteStreamFiles, ReadsOfATenByteFileGiveTheirStatusesCountsAndBytes)
{
    // The count handed back depends on flags as well as on the bytes found. From offset 5 of 10
    // bytes only 5 are left: with flag 64 a request for 10 comes back as 5, with flag 0 it stays
    // 10. At or past the end the count stays as asked, even with flag 64.
    struct row {
        uint64_t offset;
        uint32_t count;
        uint8_t flags;
        int status;
        uint32_t count_back;
        const char* bytes;   // what the buffer holds afterwards (of its first count bytes)
    } rows[] = {
        {0, 10, 0, 0, 10, "0123456789"},
        {3, 4, 0, 0, 4, "3456"},
        {5, 10, 64, int(bs_status_short), 5, "56789"},   // flag 64: the count read comes back
        {5, 10, 0, int(bs_status_short), 10, "56789"},   // flag 0: the count stays
        {10, 1, 0, int(bs_status_eof), 1, ""},
        {20, 4, 64, int(bs_status_eof), 4, ""},
        {20, 0, 0, 0, 0, ""},                             // a read of nothing is 0 anywhere
        {4, 0, 0, 0, 0, ""},
        {2, 3, 192, 0, 3, "234"},                         // flags compared whole: 192 is a read
        {2, 3, 65, 0, 3, "234"},
    };
    ten_bytes f(dir);
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.offset << "," << r.count << "," << int(r.flags));
        char buffer[32];
        // The filler shows which bytes a read touched. The buffer is longer than the largest
        // count, 10, so the check one past the expected text stays in range.
        memset(buffer, '#', sizeof buffer);
        bst::transfer t = bst::read(f.h, r.offset, r.count, buffer, r.flags);
        EXPECT_EQ(t.status, r.status);
        EXPECT_EQ(t.count, r.count_back);
        EXPECT_EQ(t.offset, r.offset);   // written back as it was
        EXPECT_EQ(std::string(buffer, strlen(r.bytes)), r.bytes);
        // The byte after the expected text must still be filler. For the short read at offset 5
        // that is buffer[5], which shows nothing was stored beyond the five bytes found.
        EXPECT_EQ(buffer[strlen(r.bytes)], '#');
    }
}

TEST_F(ByteStreamFiles, FlagsOneTwentyEightGiveTheSizeInTheOffsetAndLeaveTheBuffer)
{
    ten_bytes f(dir);
    char buffer[4] = {'#', '#', '#', '#'};
    // The offset field starts at 99, so finding 10 in it afterwards proves that the routine
    // replaced it with the file's size. The count of 4 asks for bytes that must not arrive.
    uint8_t o[8] = {0, 0, 0, 0, 0, 0, 0, 99}, c[4] = {0, 0, 0, 4}, flags = 128;
    EXPECT_EQ(CBL_READ_FILE(&f.h, o, c, &flags, buffer), 0);
    EXPECT_EQ(bs_get_be(o, 8), 10u);
    EXPECT_EQ(std::string(buffer, 4), "####");
}

TEST_F(ByteStreamFiles, WritesOfNothingSetTheSizeToTheOffset)
{
    void* h = nullptr;
    ASSERT_EQ(bst::create(dir.at("sized"), 3, 3, h), 0);
    ASSERT_EQ(bst::write(h, 0, "0123456789"), 0);
    // The rows run on one handle and each starts from the size the last one left: 10 grows to 20,
    // is cut to 3 and then to 0, and grows to 4096. Growing and cutting are therefore both
    // covered.
    struct row {
        uint64_t offset;
        uint64_t size;
    } rows[] = {{20, 20}, {3, 3}, {0, 0}, {4096, 4096}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.offset);
        // The explicit count of 0 overrides the length of the text, so only the offset has an
        // effect.
        EXPECT_EQ(bst::write(h, r.offset, "ignored", 0), 0);
        uint64_t length = 0;
        EXPECT_EQ(CBL_FILE_LENGTH(h, &length), 0);
        EXPECT_EQ(length, r.size);
    }
    bst::close(h);
}

TEST_F(ByteStreamFiles, TheLengthIsStoredNativeLowWordFirst)
{
    // 70000 does not fit in 16 bits, so three bytes of the length are nonzero and a wrong byte or
    // word order shows.
    std::string big(70000, 'x');
    dir.file("big", big);
    void* h = nullptr;
    ASSERT_EQ(bst::open(dir.at("big"), 1, 3, h), 0);
    uint8_t length[8];
    // With every byte preset to 0xEE, the zeros expected in the upper bytes must have been stored
    // by the routine.
    memset(length, 0xEE, sizeof length);
    EXPECT_EQ(CBL_FILE_LENGTH(h, reinterpret_cast<uint64_t*>(length)), 0);
    const uint8_t want[8] = {0x70, 0x11, 0x01, 0, 0, 0, 0, 0};   // 70000 = 0x11170
    EXPECT_EQ(memcmp(length, want, 8), 0);
    bst::close(h);
}

TEST_F(ByteStreamFiles, CobputStoresEightBytesBigEndian)
{
    uint8_t out[10];
    memset(out, 0xEE, sizeof out);
    // The low word is the first value and the high word the second, yet the high word is stored
    // first: 0x01020304 fills bytes 1 to 4 and 0x05060708 bytes 5 to 8. The bytes on either side
    // catch a store outside the eight.
    cobput_x8_compx(out + 1, 0x05060708, 0x01020304);
    const uint8_t want[10] = {0xEE, 1, 2, 3, 4, 5, 6, 7, 8, 0xEE};
    EXPECT_EQ(memcmp(out, want, 10), 0);
}

TEST_F(ByteStreamFiles, OpenAndCreateModes)
{
    // Longer than the "ab" written below, so that any part of the old contents surviving the
    // create would show in the final read.
    dir.file("old", "old contents");
    void* h = nullptr;
    // Create with access 0 opens for reading and writing and replaces the file.
    ASSERT_EQ(bst::create(dir.at("old"), 0, 3, h), 0);
    EXPECT_EQ(bst::write(h, 0, "ab"), 0);
    EXPECT_EQ(bst::read_all(h, 2), "ab");
    bst::close(h);
    EXPECT_EQ(dir.read("old"), "ab");

    // Open with access 9 creates a missing file and opens it for reading.
    ASSERT_EQ(bst::open(dir.at("fresh"), 9, 3, h), 0);
    struct stat st;
    // The file is looked up through the system, so this checks that the open created it on disk,
    // not only that it gave a handle.
    EXPECT_EQ(::stat(dir.at("fresh").c_str(), &st), 0);
    // Creating the file does not add write access: 9 is bit 8 for create plus 1 for reading.
    EXPECT_NE(bst::write(h, 0, "x"), 0);
    bst::close(h);

    // Open without bit 8 does not create.
    EXPECT_EQ(bst::open(dir.at("missing"), 1, 3, h), int(os_error_to_status(fs_status_not_found)));
    EXPECT_EQ(::stat(dir.at("missing").c_str(), &st), -1);
}

TEST_F(ByteStreamFiles, NamesThatCannotBeOpenedGiveTheirStatuses)
{
    struct row {
        std::string name;
        uint8_t access;
        int status;
    } rows[] = {
        {dir.path, 1, int(bs_status_directory)},
        {dir.path, 3, int(bs_status_directory)},
        {"", 1, 0x3900 | 104},
        {"   ", 1, 0x3900 | 104},
        {dir.at("none/at/all"), 1, int(os_error_to_status(fs_status_not_found))},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name + "|" + std::to_string(r.access));
        // A marker that no open would give back by chance. The routine must leave the caller's
        // handle field alone when it fails, and the check below finds the marker unchanged.
        void* h = reinterpret_cast<void*>(0x1234);
        EXPECT_EQ(bst::open(r.name, r.access, 3, h), r.status);
        EXPECT_EQ(h, reinterpret_cast<void*>(0x1234));   // no handle stored
    }
    // A refused open must not leave an entry in the list of open streams either.
    EXPECT_EQ(byte_stream_open_count(), 0u);
}

TEST_F(ByteStreamFiles, AClosedOrUnknownHandleGivesTwoOnEveryRoutine)
{
    void* h = nullptr;
    ASSERT_EQ(bst::create(dir.at("once"), 3, 3, h), 0);
    EXPECT_EQ(bst::close(h), 0);
    uint8_t o[8] = {}, c[4] = {0, 0, 0, 1}, flags = 0;
    char buffer[4];
    // The 77 must survive every refused length query below, so a bad handle means that nothing is
    // stored.
    uint64_t length = 77;
    // Addresses the routines must not read: a freed handle, small numbers, a stack address.
    void* strangers[] = {h, nullptr, reinterpret_cast<void*>(0x10), reinterpret_cast<void*>(0xFFFFFFF0u), &length};
    for (void* s : strangers) {
        SCOPED_TRACE(s);
        // The length routine takes the handle itself, while the others take the address of the
        // field that holds it.
        EXPECT_EQ(CBL_CLOSE_FILE(&s), int(bs_status_bad_handle));
        EXPECT_EQ(CBL_READ_FILE(&s, o, c, &flags, buffer), int(bs_status_bad_handle));
        EXPECT_EQ(CBL_WRITE_FILE(&s, o, c, &flags, buffer), int(bs_status_bad_handle));
        EXPECT_EQ(CBL_FLUSH_FILE(&s), int(bs_status_bad_handle));
        EXPECT_EQ(CBL_FILE_LENGTH(s, &length), int(bs_status_bad_handle));
    }
    EXPECT_EQ(length, 77u);
}

TEST_F(ByteStreamFiles, ShutDownClosesEveryHandleStillOpen)
{
    void* h[3] = {};
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(bst::create(dir.at("s" + std::to_string(i)), 3, 3, h[i]), 0);
    EXPECT_EQ(byte_stream_open_count(), 3u);
    // The same call that TearDown makes. It must empty the list and make the handles unknown, so
    // that closing them afterwards is refused like any other stale handle.
    byte_stream_close_all();
    EXPECT_EQ(byte_stream_open_count(), 0u);
    for (void* p : h)
        EXPECT_EQ(bst::close(p), int(bs_status_bad_handle));
}

TEST_F(ByteStreamFiles, FlushOfAFileIsZero)
{
    void* h = nullptr;
    ASSERT_EQ(bst::create(dir.at("flushed"), 3, 3, h), 0);
    EXPECT_EQ(bst::write(h, 0, "x"), 0);
    EXPECT_EQ(CBL_FLUSH_FILE(&h), 0);
    bst::close(h);
}

// A partial write is finished, and a failure after one is reported.
TEST_F(ByteStreamFiles, WritesThatTheSystemTakesInPartsAreFinishedOrReported)
{
    // The fake takes at most "take" bytes a call for "succeed" calls, -1 meaning without end, and
    // then answers then_status. The 17 letters at 3 a call need six calls, the last with 2 bytes.
    // With two good calls 6 bytes are stored before the failure. A call that takes nothing and
    // reports no error must end as no space, not be repeated forever.
    struct row {
        const char* what;
        uint32_t take;
        int succeed;
        uint32_t then_status;
        int status;
        const char* stored;
    } rows[] = {
        {"three bytes a call", 3, -1, 0, 0, "abcdefghijklmnopq"},
        {"part, then disk full", 3, 2, 29, int(os_error_to_status(29)), "abcdef"},
        {"part, then denied", 3, 1, 2, int(os_error_to_status(2)), "abc"},
        {"part, then no progress", 3, 2, 0, int(bs_status_no_space), "abcdef"},
        {"nothing at all", 3, 0, 0, int(bs_status_no_space), ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fake_store_fs store(r.take, r.succeed, r.then_status);
        void* h = nullptr;
        ASSERT_EQ(bst::create("/fakestore/f", 3, 3, h), 0);
        EXPECT_EQ(bst::write(h, 0, "abcdefghijklmnopq"), r.status);
        // What was taken before a failure stays stored; the write does not undo it.
        EXPECT_EQ(fake_store_fs::data, r.stored);
        bst::close(h);
    }
}

TEST_F(ByteStreamFiles, DevicesByNameAndByDeviceValue)
{
    device_console devices;
    // Device values 2, 3 and 4 choose a console stream whatever the name says; the other values
    // used here leave the choice to the name. The null device is recognised in either case and
    // with a trailing colon.
    struct row {
        const char* name;
        uint8_t access;
        uint8_t device_in;
        uint8_t device_out;
        uint32_t kind;
    } rows[] = {
        {"nul", 3, 0, byte_stream_device_null, byte_stream_kind_sequential},
        {"NUL", 2, 0, byte_stream_device_null, byte_stream_kind_sequential},
        {"Nul:", 1, 0, byte_stream_device_null, byte_stream_kind_sequential},
        {":CI", 1, 0, byte_stream_device_console_in, byte_stream_kind_console},
        {":CO", 2, 0, byte_stream_device_console_out, byte_stream_kind_console},
        {":CE", 2, 0, byte_stream_device_console_error, byte_stream_kind_console},
        {"whatever", 1, 2, byte_stream_device_console_in, byte_stream_kind_console},   // device 2: console input
        {"whatever", 2, 3, byte_stream_device_console_out, byte_stream_kind_console},
        {"whatever", 2, 4, byte_stream_device_console_error, byte_stream_kind_console},
        {":CO", 2, 1, byte_stream_device_console_out, byte_stream_kind_console},       // device 1: the name as given
        {":CE", 2, 13, byte_stream_device_console_error, byte_stream_kind_console},    // 13 as 5-9
        {"nul", 2, 7, byte_stream_device_null, byte_stream_kind_sequential},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.name << " device " << int(r.device_in));
        void* h = nullptr;
        // The device field is both input and output, so each row needs its own copy to start from.
        uint8_t device = r.device_in;
        ASSERT_EQ(bst::open(r.name, r.access, 3, h, &device), 0);
        EXPECT_EQ(device, r.device_out);
        // The handle is the address of the stream's own record, which is how the test can look at
        // its kind.
        EXPECT_EQ(static_cast<byte_stream*>(h)->kind, r.kind);
        EXPECT_EQ(bst::close(h), 0);
    }
}

TEST_F(ByteStreamFiles, ConsoleStreamsAreWrittenAndReadInOrderWithoutSeeking)
{
    device_console devices;
    device_console::input = "typed";
    void* out = nullptr;
    void* in = nullptr;
    uint8_t device = 3;
    ASSERT_EQ(bst::open("x", 2, 3, out, &device), 0);
    EXPECT_EQ(bst::write(out, 500, "first "), 0);   // the seek's refusal is ignored
    EXPECT_EQ(bst::write(out, 0, "second"), 0);
    EXPECT_EQ(device_console::written, "first second");
    // The first open wrote its result into this field, so it is set again before it selects
    // console input.
    device = 2;
    ASSERT_EQ(bst::open("x", 1, 3, in, &device), 0);
    char buffer[8] = {};
    // The offset is far beyond the five typed characters, yet the read starts at the first of
    // them.
    EXPECT_EQ(bst::read(in, 1000, 5, buffer).status, 0);
    EXPECT_EQ(std::string(buffer, 5), "typed");
    // Offset 0 does not rewind: the input was used up by the read before, so this one finds the
    // end.
    EXPECT_EQ(bst::read(in, 0, 5, buffer).status, int(bs_status_eof));
    bst::close(out);
    bst::close(in);
}

TEST_F(ByteStreamFiles, TheQueryNamesTheDevicesOfADeviceFileSystemOnly)
{
    dir.file("plain", "x");
    EXPECT_EQ(byte_stream_query(dir.at("plain").c_str(), nullptr), 0u);
    // The device file system is taken away first, to show that "nul" is then an ordinary name that
    // the query does not report.
    rt_devfs_tidy();
    EXPECT_EQ(byte_stream_query("nul", nullptr), 0u);   // no device file system
    device_console devices;   // puts it back
    EXPECT_EQ(byte_stream_query("nul", nullptr), 2u);
    EXPECT_EQ(byte_stream_query(":CO", nullptr), 2u);
    EXPECT_EQ(byte_stream_query(dir.at("plain").c_str(), nullptr), 0u);
    EXPECT_EQ(byte_stream_query("", nullptr), 0u);
}

TEST_F(ByteStreamFiles, CharacterDevicesOfTheDiskNameNoConsoleStream)
{
    struct row {
        const char* path;
        uint8_t access;
    } rows[] = {{"/dev/null", 2}, {"/dev/zero", 1}, {"/dev/zero", 3}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        void* h = nullptr;
        uint8_t device = 0;
        ASSERT_EQ(bst::open(r.path, r.access, 3, h, &device), 0);
        EXPECT_EQ(device, byte_stream_device_other);
        EXPECT_EQ(static_cast<byte_stream*>(h)->kind, byte_stream_kind_console);
        // Bit 1 of the access is reading, so the rows with 1 and 3 read and the row with 2 writes.
        if (r.access & 1) {
            // Filled with ones so that the zeros compared below can only have come from the
            // device.
            char buffer[4] = {1, 1, 1, 1};
            EXPECT_EQ(bst::read(h, 99, 4, buffer).status, 0);
            EXPECT_EQ(std::string(buffer, 4), std::string(4, '\0'));
        } else {
            EXPECT_EQ(bst::write(h, 5, "gone"), 0);
        }
        bst::close(h);
    }
}

TEST_F(ByteStreamFiles, ReleasingTheOwnerChainClosesEveryHandleOnIt)
{
    dir.file("held", "x");
    void* h[2] = {};
    ASSERT_EQ(bst::open(dir.at("held"), 3, 0, h[0]), 0);   // exclusive
    ASSERT_EQ(bst::create(dir.at("other"), 3, 3, h[1]), 0);
    void* refused = nullptr;
    // Access 3 with deny 0 shuts out even a reader that denies nothing. This shows the exclusive
    // hold is in force before the chain is released.
    EXPECT_EQ(bst::open(dir.at("held"), 1, 3, refused), int(bs_status_nine(65)));
    byte_stream_chain_release();
    EXPECT_EQ(byte_stream_open_count(), 0u);
    for (void* p : h)
        EXPECT_EQ(bst::close(p), int(bs_status_bad_handle));
    void* again = nullptr;
    // An exclusive open works only if the earlier one really gave up its share of the file, not
    // just its place in the list.
    EXPECT_EQ(bst::open(dir.at("held"), 3, 0, again), 0);   // the file was closed
    bst::close(again);
}
