// Share modes and locks between two processes that use the library: this
// test process (A) and the peer program (B), which answers one command a
// line.
#include <gtest/gtest.h>
#include <unistd.h>
#include <string>
#include "cbl/byte_stream_files.h"
#include "cbl/byte_stream_peer.h"
#include "cbl/byte_stream_support.h"
#include "support/temp_directory.h"

namespace {

// Checks share modes, deletion, locks and semaphores between this process, A, and a peer program,
// B, working on the same file. A calls the routines directly, while B is sent text commands and
// answers with a status; B's open handles are known here only by the id its open gave. Where B is
// expected to wait, the command is sent and the reply read separately, so that A stays free to
// release what B waits for. Every test starts with its own peer and a new 64-byte file.
int lock_call(int (*routine)(const void*, const uint8_t*, const uint8_t*, const uint8_t*), void* h,
              uint64_t offset, uint32_t length, uint32_t flags = 0)
{
    uint8_t o[8], l[4], f[2];
    bs_put_be(o, 8, offset);
    bs_put_be(l, 4, length);
    bs_put_be(f, 2, flags);
    return routine(&h, o, l, f);
}

class ByteStreamProcesses : public ::testing::Test {
  protected:
    void SetUp() override
    {
        byte_stream_list_init();
        path = dir.file("shared", std::string(64, 's'));
        ASSERT_TRUE(b.started());
    }
    void TearDown() override { byte_stream_close_all(); }
    // Builds one command line for the peer, the numbers in decimal: range("test", 1, 5, 1) gives
    // "test 1 5 1 0". The flags are written even when they are 0.
    std::string range(const char* verb, long id, uint64_t offset, uint32_t length, uint32_t flags = 0)
    {
        return std::string(verb) + " " + std::to_string(id) + " " + std::to_string(offset) + " " +
               std::to_string(length) + " " + std::to_string(flags);
    }
    temp_directory dir;
    std::string path;
    byte_stream_peer b;
};

// Held as a long because the peer's answers are longs.
const long shared_refused = long(bs_status_nine(65));

} // namespace

TEST_F(ByteStreamProcesses, ShareModesHoldAgainstTheOtherProcess)
{
    // Deny 0 is exclusive, 1 denies writers, 2 denies readers and 3 denies nothing. The check
    // works both ways: A's deny is held against B's access, and B's deny against the access A
    // already has, as in the row where A writes and B denies writers.
    struct row {
        const char* what;
        uint8_t a_access, a_deny;
        int b_access, b_deny;
        long b_status;
    } rows[] = {
        {"A denies writers: B's write open", 1, 1, 2, 3, shared_refused},
        {"A denies writers: B's read open, denying nothing", 1, 1, 1, 3, 0},
        {"A denies writers: B's read-write open", 1, 1, 3, 3, shared_refused},
        {"A exclusive: B reads", 3, 0, 1, 3, shared_refused},
        {"A exclusive: B writes", 3, 0, 2, 3, shared_refused},
        {"A exclusive: B reads and writes", 3, 0, 3, 3, shared_refused},
        {"A exclusive: B exclusive too", 3, 0, 1, 0, shared_refused},
        {"A denies readers: B reads", 2, 2, 1, 3, shared_refused},
        {"A writes: B denies writers", 2, 3, 1, 1, shared_refused},
        {"A denies nothing: B reads and writes", 3, 3, 3, 3, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        void* a = nullptr;
        ASSERT_EQ(bst::open(path, r.a_access, r.a_deny, a), 0);
        long id = -1;
        EXPECT_EQ(b.open("open", path, r.b_access, r.b_deny, &id), r.b_status);
        // Only a successful open gives an id to close. B's handle must go before the second open
        // below, so that this one is tried against no one.
        if (r.b_status == 0) {
            EXPECT_EQ(b.ask("close " + std::to_string(id)), 0);
        }
        ASSERT_EQ(bst::close(a), 0);
        // Once A has closed, B's open succeeds.
        EXPECT_EQ(b.open("open", path, r.b_access, r.b_deny, &id), 0);
        EXPECT_EQ(b.ask("close " + std::to_string(id)), 0);
    }
}

// A file another process holds open is not deleted; once it is closed it is.
TEST_F(ByteStreamProcesses, TheOtherProcessCannotDeleteAFileThisOneHolds)
{
    void* a = nullptr;
    // Deny 3 refuses no reader or writer, yet merely holding the file open must be enough to stop
    // the deletion.
    ASSERT_EQ(bst::open(path, 1, 3, a), 0);
    EXPECT_EQ(b.ask("delete " + path), long(bs_status_nine(29)));
    EXPECT_EQ(access(path.c_str(), F_OK), 0) << "the held file was deleted";
    ASSERT_EQ(bst::close(a), 0);
    EXPECT_EQ(b.ask("delete " + path), 0);
    // Looked up through the system, so that a status of 0 without a real deletion would be
    // noticed.
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST_F(ByteStreamProcesses, RangeLocksHoldAgainstTheOtherProcess)
{
    void* a = nullptr;
    ASSERT_EQ(bst::open(path, 3, 3, a), 0);
    long id = -1;
    ASSERT_EQ(b.open("open", path, 3, 3, &id), 0);
    ASSERT_EQ(lock_call(CBL_GET_LOCK, a, 0, 10), 0);
    // Byte 5 lies inside A's bytes 0 to 9, while the next request, 10 to 14, starts just past them
    // and is granted.
    EXPECT_EQ(b.ask(range("test", id, 5, 1)), long(bs_status_locked));
    EXPECT_EQ(b.ask(range("lock", id, 10, 5)), 0);
    EXPECT_EQ(b.ask(range("free", id, 10, 5)), 0);
    ASSERT_EQ(lock_call(CBL_FREE_LOCK, a, 0, 10), 0);
    EXPECT_EQ(lock_call(CBL_TEST_LOCK, a, 5, 1), 0);   // B's test took nothing
    ASSERT_EQ(lock_call(CBL_GET_LOCK, a, 0, 10), 0);

    // B waits (flag 4) and gets the range once A frees it.
    b.send(range("lock", id, 0, 10, fs_lock_wait));
    // The silence for 150 ms is the check: B must still be waiting, not have been answered with a
    // refusal.
    EXPECT_FALSE(b.reply(150).has_value());
    ASSERT_EQ(lock_call(CBL_FREE_LOCK, a, 0, 10), 0);
    std::optional<std::string> granted = b.reply(3000);
    ASSERT_TRUE(granted.has_value());
    EXPECT_EQ(*granted, "0");
    // The roles are now reversed, and A's own test is refused by the range B was granted.
    EXPECT_EQ(lock_call(CBL_TEST_LOCK, a, 3, 1), int(bs_status_locked));
    EXPECT_EQ(b.ask("unlock " + std::to_string(id)), 0);   // CBL_UNLOCK frees everything B holds
    EXPECT_EQ(lock_call(CBL_TEST_LOCK, a, 3, 1), 0);
    bst::close(a);
}

TEST_F(ByteStreamProcesses, AProcessThatEndsHoldingLocksReleasesThem)
{
    long id = -1;
    ASSERT_EQ(b.open("open", path, 3, 3, &id), 0);
    ASSERT_EQ(b.ask(range("lock", id, 0, 10)), 0);
    ASSERT_EQ(b.ask("sema " + std::to_string(id) + " 0"), 0);
    void* a = nullptr;
    ASSERT_EQ(bst::open(path, 3, 3, a), 0);
    // Seen as locked while B lives, so that the same test giving 0 after B's exit can only mean
    // the exit released it.
    EXPECT_EQ(lock_call(CBL_TEST_LOCK, a, 0, 1), int(bs_status_locked));
    ASSERT_TRUE(b.exit_now());
    EXPECT_EQ(lock_call(CBL_TEST_LOCK, a, 0, 1), 0);
    uint8_t type = 0;
    // B also ended with the semaphore held. Taking it here shows that it went with the process
    // just as the range did.
    EXPECT_EQ(CBL_SET_SEMAPHORE(&a, &type), 0);
    EXPECT_EQ(CBL_FREE_SEMAPHORE(&a, &type), 0);
    bst::close(a);
}

TEST_F(ByteStreamProcesses, ASemaphoreBlocksTheOtherProcessUntilFreed)
{
    void* a = nullptr;
    ASSERT_EQ(bst::open(path, 3, 3, a), 0);
    long id = -1;
    ASSERT_EQ(b.open("open", path, 3, 3, &id), 0);
    uint8_t type = 0;
    ASSERT_EQ(CBL_SET_SEMAPHORE(&a, &type), 0);
    // Sent without waiting for the answer, because none can come before A frees the semaphore
    // further down.
    b.send("sema " + std::to_string(id) + " 0");
    EXPECT_FALSE(b.reply(150).has_value());
    ASSERT_EQ(CBL_FREE_SEMAPHORE(&a, &type), 0);
    std::optional<std::string> got = b.reply(3000);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, "0");
    // B now holds the semaphore itself and gives it back with the same type, 0, that it took it
    // with.
    EXPECT_EQ(b.ask("unsema " + std::to_string(id) + " 0"), 0);
    bst::close(a);
}

TEST_F(ByteStreamProcesses, CompatibleOffsetsMoveTheLockedByteForTheOtherProcess)
{
    // The setting is made in this process only, so B's offsets still name the real bytes and can
    // show where A's lock landed: offset 0 from A locks byte 1.
    bst::tunable_set compat(tn_oc_compat_locking, 1);
    void* a = nullptr;
    ASSERT_EQ(bst::open(path, 3, 3, a), 0);
    long id = -1;
    ASSERT_EQ(b.open("open", path, 3, 3, &id), 0);   // B without compatible offsets
    ASSERT_EQ(lock_call(CBL_GET_LOCK, a, 0, 1), 0);
    EXPECT_EQ(b.ask(range("test", id, 1, 1)), long(bs_status_locked));
    EXPECT_EQ(b.ask(range("test", id, 0, 1)), 0);
    ASSERT_EQ(lock_call(CBL_FREE_LOCK, a, 0, 1), 0);
    // A record lock at 0xFFFFFFFF lands at 2^32.
    uint8_t o[4] = {0xFF, 0xFF, 0xFF, 0xFF}, l[4] = {0, 0, 0, 1}, f[2] = {};
    ASSERT_EQ(CBL_GET_RECORD_LOCK(&a, o, l, f), 0);
    // 0xFFFFFFFF + 1 needs 33 bits. B can name that byte because its range commands carry 8-byte
    // offsets, and the next line shows that the byte before it stays free.
    EXPECT_EQ(b.ask(range("test", id, 0x100000000ull, 1)), long(bs_status_locked));
    EXPECT_EQ(b.ask(range("test", id, 0xFFFFFFFFull, 1)), 0);
    EXPECT_EQ(CBL_FREE_RECORD_LOCK(&a, o, l, f), 0);
    bst::close(a);
}

TEST_F(ByteStreamProcesses, AWritePastTheFileSizeLimitIsReported)
{
    long id = -1;
    // The limit is set in the peer before it creates the file, so this process's own files are not
    // bound by it.
    ASSERT_EQ(b.ask("fsize 4096"), 0);
    ASSERT_EQ(b.open("create", dir.at("limited"), 3, 3, &id), 0);
    EXPECT_EQ(b.ask("write " + std::to_string(id) + " 0 " + std::string(100, 'w')), 0);
    // Crosses the limit: the first part is taken, the rest refused.
    long status = b.ask("write " + std::to_string(id) + " 4050 " + std::string(100, 'w'));
    // Bytes 4050 to 4149 were asked for and 46 of them fit below 4096. The part that was taken
    // must not pass for a whole write.
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -9999);
    // This write starts beyond the limit, so no part of it can be taken and it must fail as well.
    EXPECT_NE(b.ask("write " + std::to_string(id) + " 5000 x"), 0);
}
