// Byte-stream handles used by several threads: a close racing reads, reads
// on two handles, pipes read through the handle's buffer, and a read that
// blocks on a pipe while the other handles go on.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <memory>
#include <string>
#include <vector>
#include "cbl/byte_stream_files.h"
#include "cbl/byte_stream_support.h"
#include "support/side_thread.h"
#include "support/temp_directory.h"

namespace {

// Runs handle calls on side threads against files and FIFOs in a temporary directory and checks
// the status codes they give. Calls that may block or must overlap run in side_thread objects, and
// the test thread waits for them with finished_within, so a stall shows up as a failed check. The
// fixture sets up the handle list before a test opens anything and closes what is still open
// afterwards. Two tests hold a read blocked on an empty FIFO and look at what other calls can do
// meanwhile.
class ByteStreamThreads : public ::testing::Test {
  protected:
    void SetUp() override { byte_stream_list_init(); }
    void TearDown() override { byte_stream_close_all(); }
    std::string fifo(const std::string& name)
    {
        std::string path = dir.at(name);
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        return path;
    }
    temp_directory dir;
};

} // namespace

TEST_F(ByteStreamThreads, ReadsRacingACloseEachCompleteOrGiveTwo)
{
    dir.file("shared", std::string(4096, 'r'));
    for (int round = 0; round < 10; round++) {
        void* h = nullptr;
        ASSERT_EQ(bst::open(dir.at("shared"), 1, 3, h), 0);
        std::atomic<int> served{0}, refused{0}, wrong{0};
        std::vector<std::unique_ptr<side_thread>> readers;
        for (int t = 0; t < 4; t++)
            readers.push_back(std::make_unique<side_thread>([&, t] {
                for (int i = 0; i < 300; i++) {
                    char buffer[16];
                    // The furthest read starts at 3 * 16 + 299 = 347 and ends at byte 363 of 4096,
                    // so the end of the file never explains a failure.
                    bst::transfer r = bst::read(h, uint64_t(t * 16 + i), 16, buffer);
                    if (r.status == 0 && buffer[0] == 'r' && buffer[15] == 'r')
                        served++;
                    else if (r.status == int(bs_status_bad_handle))
                        refused++;
                    else
                        wrong++;
                }
            }));
        // Holds the close back until 50 reads were served, so that it lands among the remaining
        // ones; a refusal also ends the wait.
        while (served < 50 && refused == 0)
            nap_ms(0);
        EXPECT_EQ(bst::close(h), 0);
        // The readers use h and the counters by reference, so they must be done before the counts
        // are compared and the round's locals go away.
        for (auto& r : readers)
            ASSERT_TRUE(r->finished_within(5000));
        EXPECT_EQ(wrong, 0);
        // A refused reader keeps calling, so the total stays 4 threads * 300 reads = 1200 wherever
        // the close lands.
        EXPECT_EQ(served + refused, 1200);
        EXPECT_EQ(bst::close(h), int(bs_status_bad_handle));
    }
}

TEST_F(ByteStreamThreads, ReadsOnTwoHandlesRunSideBySide)
{
    dir.file("a", std::string(1000, 'a'));
    dir.file("b", std::string(1000, 'b'));
    void* ha = nullptr;
    void* hb = nullptr;
    ASSERT_EQ(bst::open(dir.at("a"), 1, 3, ha), 0);
    ASSERT_EQ(bst::open(dir.at("b"), 1, 3, hb), 0);
    std::atomic<int> bad{0};
    auto reader = [&](void* h, char c) {
        // h and c are captured by value because they are parameters of the outer lambda and are
        // gone once it returns; only bad is shared.
        return [&bad, h, c] {
            for (int i = 0; i < 500; i++) {
                char buffer[10];
                if (bst::read(h, uint64_t(i), 10, buffer).status != 0 || buffer[9] != c)
                    bad++;
            }
        };
    };
    // t1 and t3 share one handle while t2 has the other, so both kinds of overlap are covered.
    side_thread t1(reader(ha, 'a')), t2(reader(hb, 'b')), t3(reader(ha, 'a'));
    ASSERT_TRUE(t1.finished_within(5000) && t2.finished_within(5000) && t3.finished_within(5000));
    EXPECT_EQ(bad, 0);
}

TEST_F(ByteStreamThreads, APipeIsReadThroughItsBufferInOrderThenEnds)
{
    // 16 bytes are fewer than the 40 sent, and reads of 7 straddle that size: the third one covers
    // bytes 14 to 20.
    bst::tunable_set size(tn_pipe_buffer_size, 16);
    std::string path = fifo("p");
    std::string sent;
    for (int i = 0; i < 40; i++)
        sent += char('A' + i % 26);
    // Opening a FIFO for writing waits until a reader opens it, so this has to run beside the open
    // below.
    side_thread writer([&] {
        int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        for (size_t at = 0; at < sent.size(); at += 9) {   // in pieces that do not match the reads
            ASSERT_GT(::write(fd, sent.data() + at, std::min<size_t>(9, sent.size() - at)), 0);
            nap_ms(1);
        }
        ::close(fd);
    });
    void* h = nullptr;
    uint8_t device = 0;
    ASSERT_EQ(bst::open(path, 1, 3, h, &device), 0);
    EXPECT_EQ(device, byte_stream_device_pipe_read);
    ASSERT_NE(static_cast<byte_stream*>(h)->read_buffer, nullptr);
    std::string got;
    for (int i = 0; i < 5; i++) {
        char buffer[7];
        // The offset 12345 has no effect on a pipe: the bytes still come in the order they were
        // sent.
        bst::transfer t = bst::read(h, 12345, 7, buffer);
        ASSERT_EQ(t.status, 0) << i;
        got.append(buffer, 7);
    }
    char buffer[7];
    // Five reads took 35 of the 40 bytes, so this one finds 5 and reports them as short; the next
    // finds none and reports the end.
    bst::transfer t = bst::read(h, 0, 7, buffer, 64);
    EXPECT_EQ(t.status, int(bs_status_short));
    EXPECT_EQ(t.count, 5u);
    got.append(buffer, t.count);
    EXPECT_EQ(got, sent);
    EXPECT_EQ(bst::read(h, 0, 7, buffer).status, int(bs_status_eof));
    ASSERT_TRUE(writer.finished_within(2000));
    bst::close(h);
}

TEST_F(ByteStreamThreads, PipeDevicesFollowTheAccess)
{
    std::string path = fifo("both");
    struct row {
        uint8_t access;
        uint8_t device;
    } rows[] = {{3, byte_stream_device_pipe_both}, {2, byte_stream_device_pipe_write}};
    void* keep = nullptr;   // a reader and writer, so that the write-only open does not wait
    ASSERT_EQ(bst::open(path, 3, 3, keep), 0);
    for (const row& r : rows) {
        void* h = nullptr;
        uint8_t device = 0;
        ASSERT_EQ(bst::open(path, r.access, 3, h, &device), 0);
        EXPECT_EQ(device, r.device);
        EXPECT_EQ(static_cast<byte_stream*>(h)->kind, byte_stream_kind_sequential);
        bst::close(h);
    }
    bst::close(keep);
}

// A program that feeds its own pipe from another thread: the read blocks on
// one handle while the write, other handles and a close go on.
TEST_F(ByteStreamThreads, ABlockedPipeReadStallsNoOtherHandle)
{
    std::string path = fifo("self");
    void* reading = nullptr;
    void* writing = nullptr;
    // With access 3 the handle is itself a writer of the FIFO, so an empty pipe makes the read
    // wait instead of reporting the end.
    ASSERT_EQ(bst::open(path, 3, 3, reading), 0);
    ASSERT_EQ(bst::open(path, 2, 3, writing), 0);
    dir.file("other", "0123456789");
    void* other = nullptr;
    ASSERT_EQ(bst::open(dir.at("other"), 1, 3, other), 0);

    std::string got(5, '?');
    std::atomic<int> status{-1};
    side_thread reader([&] { status = bst::read(reading, 0, 5, got.data()).status; });
    nap_ms(50);
    EXPECT_FALSE(reader.finished());

    side_thread user([&] {
        char buffer[4];
        for (int i = 0; i < 50; i++)
            EXPECT_EQ(bst::read(other, 2, 4, buffer).status, 0);
        void* fresh = nullptr;
        EXPECT_EQ(bst::create(dir.at("fresh"), 3, 3, fresh), 0);
        EXPECT_EQ(bst::close(fresh), 0);
    });
    // The feeder starts only after this wait, so the reads, the create and the close all had to
    // finish while the pipe read was still blocked.
    EXPECT_TRUE(user.finished_within(2000));
    side_thread feeder([&] { EXPECT_EQ(bst::write(writing, 0, "hello"), 0); });
    EXPECT_TRUE(feeder.finished_within(2000));
    ASSERT_TRUE(reader.finished_within(2000));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(got, "hello");
    bst::close(reading);
    bst::close(writing);
    bst::close(other);
}

// A close waits for the blocked read of its handle; the others stay usable.
TEST_F(ByteStreamThreads, ACloseWaitsForTheReadOfItsOwnHandleOnly)
{
    std::string path = fifo("waits");
    void* reading = nullptr;
    ASSERT_EQ(bst::open(path, 3, 3, reading), 0);
    dir.file("other", "x");
    void* other = nullptr;
    ASSERT_EQ(bst::open(dir.at("other"), 1, 3, other), 0);

    std::atomic<int> read_status{-1}, close_status{-1};
    char buffer[1];
    side_thread reader([&] { read_status = bst::read(reading, 0, 1, buffer).status; });
    // The read must be under way before the close starts; if the close came first, the read would
    // be refused and nothing would be left to wait for.
    nap_ms(30);
    side_thread closer([&] { close_status = bst::close(reading); });
    nap_ms(30);
    EXPECT_FALSE(closer.finished());
    char b[1];
    EXPECT_EQ(bst::read(other, 0, 1, b).status, 0);
    // It uses its own buffer because the blocked read still owns the other one.
    EXPECT_EQ(bst::read(reading, 0, 1, b).status, int(bs_status_bad_handle));   // closing already

    // O_NONBLOCK makes this open fail when nobody has the FIFO open for reading, so success also
    // shows that the waiting close has not yet released its descriptor.
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "z", 1), 1);
    ::close(fd);
    ASSERT_TRUE(reader.finished_within(2000));
    ASSERT_TRUE(closer.finished_within(2000));
    EXPECT_EQ(read_status, 0);
    EXPECT_EQ(close_status, 0);
    EXPECT_EQ(bst::close(reading), int(bs_status_bad_handle));
    bst::close(other);
}
