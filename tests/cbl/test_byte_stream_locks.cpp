// Range locks and semaphores on byte-stream handles: between two handles of
// one process, and what they leave of the caller's fields and the bytes the
// system locks.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>
#include <atomic>
#include <string>
#include "cbl/byte_stream_files.h"
#include "cbl/byte_stream_support.h"
#include "support/side_thread.h"
#include "support/temp_directory.h"

namespace {

// Checks range locks and semaphores between two handles that the fixture opens on one 100-byte
// file. The ranges are turned into the big-endian fields the CBL routines take, and each lock is
// then observed from another handle, from a second thread that has to wait, or by asking the
// system directly. The locks belong to handles and not to the process, which is why one process
// can play both sides. Tests that need a lock held take it first, and closing the streams after
// each test ends whatever is left.
struct range {
    uint64_t offset;
    uint32_t length;
};

// Encodes the range as the routine expects and passes the address of the local handle. The plain
// routines read an 8-byte offset and the record routines a 4-byte one, so offset_bytes must match
// the routine: offset 5 puts the 5 in o[7] for the first and in o[3] for the second.
int lock_call(int (*routine)(const void*, const uint8_t*, const uint8_t*, const uint8_t*), void* h, range r,
              uint32_t flags = 0, int offset_bytes = 8)
{
    uint8_t o[8], l[4], f[2];
    bs_put_be(o, offset_bytes, r.offset);
    bs_put_be(l, 4, r.length);
    bs_put_be(f, 2, flags);
    return routine(&h, o, l, f);
}
int get(void* h, range r, uint32_t flags = 0) { return lock_call(CBL_GET_LOCK, h, r, flags); }
int test(void* h, range r) { return lock_call(CBL_TEST_LOCK, h, r); }
int free_(void* h, range r) { return lock_call(CBL_FREE_LOCK, h, r); }

// Whether another open of the file would be refused a write lock on the byte.
bool byte_locked(const std::string& path, uint64_t byte)
{
    int fd = ::open(path.c_str(), O_RDWR);
    // The zeroed structure matters beyond the fields set below: the F_OFD commands require l_pid
    // to be 0.
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = off_t(byte);
    probe.l_len = 1;
    // Such locks belong to the open file, so this fresh open conflicts even with locks held in the
    // same process. F_OFD_GETLK takes nothing; it sets l_type to F_UNLCK if the lock could be had
    // and otherwise describes the one in the way. A failed open or query counts as not locked.
    bool locked = fd >= 0 && fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

class ByteStreamLocks : public ::testing::Test {
  protected:
    // Both opens use deny 3, which denies nothing, so the two handles can stand side by side. If
    // an ASSERT fails here, gtest does not run the test body.
    void SetUp() override
    {
        byte_stream_list_init();
        path = dir.file("locked", std::string(100, 'l'));
        ASSERT_EQ(bst::open(path, 3, 3, h1), 0);
        ASSERT_EQ(bst::open(path, 3, 3, h2), 0);
    }
    void TearDown() override { byte_stream_close_all(); }
    temp_directory dir;
    std::string path;
    void* h1 = nullptr;
    void* h2 = nullptr;
};

} // namespace

TEST_F(ByteStreamLocks, TwoHandlesOfOneProcessSeeEachOthersRanges)
{
    ASSERT_EQ(get(h1, {0, 10}), 0);
    // The order of the rows matters. The first lock covers bytes 0 to 9, so {9, 3} meets it in
    // byte 9 and {10, 5} just misses it; that third row leaves h2 holding 10 to 14, which the last
    // row then tries to free through h1.
    struct row {
        const char* what;
        // get has a third parameter with a default, which a pointer of this type cannot express,
        // so the rows wrap it in lambdas.
        int (*call)(void*, range);
        void* handle;
        range r;
        int status;
    } rows[] = {
        {"the other's range, tested", test, h2, {5, 1}, int(bs_status_locked)},
        {"the other's range, taken", [](void* h, range r) { return get(h, r); }, h2, {9, 3}, int(bs_status_locked)},
        {"next to it", [](void* h, range r) { return get(h, r); }, h2, {10, 5}, 0},
        {"the same range twice", [](void* h, range r) { return get(h, r); }, h1, {0, 10}, 1},
        {"freeing what is not held", free_, h1, {50, 1}, int(bs_status_unlock_refused)},
        {"freeing the other's range", free_, h1, {10, 5}, int(bs_status_unlock_refused)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.call(r.handle, r.r), r.status);
    }
    // A test takes nothing: once freed, the range is anyone's.
    EXPECT_EQ(free_(h1, {0, 10}), 0);
    // If this test left a lock behind, h1 could not take the same byte on the next line.
    EXPECT_EQ(test(h2, {5, 1}), 0);
    EXPECT_EQ(get(h1, {5, 1}), 0);
    EXPECT_EQ(free_(h1, {5, 1}), 0);
    EXPECT_EQ(free_(h2, {10, 5}), 0);
}

TEST_F(ByteStreamLocks, LocksAreAdvisoryForReadsAndWrites)
{
    ASSERT_EQ(get(h1, {0, 10}), 0);
    char buffer[4];
    // Reads bytes 2 to 5, inside the range h1 holds; the write after it also falls inside.
    EXPECT_EQ(bst::read(h2, 2, 4, buffer).status, 0);
    EXPECT_EQ(bst::write(h2, 2, "xy"), 0);
}

TEST_F(ByteStreamLocks, TheCallersFieldsAreNeverWritten)
{
    uint8_t o[8] = {0, 0, 0, 0, 0, 0, 0, 3}, l[4] = {0, 0, 0, 2}, f[2] = {0, 0};
    uint8_t o0[8], l0[4], f0[2];
    memcpy(o0, o, 8);
    memcpy(l0, l, 4);
    memcpy(f0, f, 2);
    // With compatible offsets the routines work with offset 4 for the 3 given. The comparisons at
    // the end show that the moved value is not stored back.
    bst::tunable_set compat(tn_oc_compat_locking, 1);
    EXPECT_EQ(CBL_GET_LOCK(&h1, o, l, f), 0);
    EXPECT_EQ(CBL_TEST_LOCK(&h2, o, l, f), int(bs_status_locked));
    EXPECT_EQ(CBL_FREE_LOCK(&h1, o, l, f), 0);
    // The record routines take a 4-byte offset, so o + 4 hands them the low half of the same
    // field, which is again 3.
    EXPECT_EQ(CBL_GET_RECORD_LOCK(&h1, o + 4, l, f), 0);
    EXPECT_EQ(CBL_FREE_RECORD_LOCK(&h1, o + 4, l, f), 0);
    EXPECT_EQ(memcmp(o, o0, 8), 0);
    EXPECT_EQ(memcmp(l, l0, 4), 0);
    EXPECT_EQ(memcmp(f, f0, 2), 0);
}

TEST_F(ByteStreamLocks, CompatibleOffsetsMoveEveryRangeOneByteUp)
{
    // Each row names the byte that must be locked and a neighbour that must not be. For a record
    // lock at 0xFFFFFFFF the sum is 0x100000000, which no longer fits the 4-byte field, so it must
    // be widened before one is added.
    struct row {
        bool compat;
        bool record;
        uint64_t offset;
        uint64_t locked_byte;
        uint64_t free_byte;
    } rows[] = {
        {false, false, 0, 0, 1},
        {true, false, 0, 1, 0},
        {true, true, 0, 1, 0},
        {true, true, 0xFFFFFFFFull, 0x100000000ull, 0xFFFFFFFFull},   // the carry reaches the high word
        {true, false, 0x1FFFFFFFFull, 0x200000000ull, 0x1FFFFFFFFull},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.compat << r.record << " " << r.offset);
        // Set for this pass of the loop only, and before the lock, so that lock and release move
        // the range alike.
        bst::tunable_set compat(tn_oc_compat_locking, r.compat);
        auto routine = r.record ? CBL_GET_RECORD_LOCK : CBL_GET_LOCK;
        auto release = r.record ? CBL_FREE_RECORD_LOCK : CBL_FREE_LOCK;
        int bytes = r.record ? 4 : 8;
        ASSERT_EQ(lock_call(routine, h1, {r.offset, 1}, 0, bytes), 0);
        EXPECT_TRUE(byte_locked(path, r.locked_byte));
        EXPECT_FALSE(byte_locked(path, r.free_byte));
        EXPECT_EQ(lock_call(release, h1, {r.offset, 1}, 0, bytes), 0);
        EXPECT_FALSE(byte_locked(path, r.locked_byte));
    }
}

TEST_F(ByteStreamLocks, UnlockFreesEveryRangeOfItsHandleOnly)
{
    ASSERT_EQ(get(h1, {0, 1}), 0);
    ASSERT_EQ(get(h1, {5, 1}), 0);
    ASSERT_EQ(get(h2, {9, 1}), 0);
    EXPECT_EQ(CBL_UNLOCK(&h1), 0);
    // A third handle that holds no lock meets the ranges of both others, so it can tell which were
    // freed and which remain.
    void* h3 = nullptr;
    ASSERT_EQ(bst::open(path, 3, 3, h3), 0);
    EXPECT_EQ(test(h3, {0, 1}), 0);
    EXPECT_EQ(test(h3, {5, 1}), 0);
    EXPECT_EQ(test(h3, {9, 1}), int(bs_status_locked));
    EXPECT_EQ(free_(h1, {0, 1}), int(bs_status_unlock_refused));   // gone already
}

TEST_F(ByteStreamLocks, ASemaphoreMakesTheOtherHandleWaitUntilFreed)
{
    uint8_t type = 2;
    ASSERT_EQ(CBL_SET_SEMAPHORE(&h1, &type), 0);
    std::atomic<int> status{-1};
    // CBL_SETSEMA has to block here, so it runs on its own thread; the -1 in status stands until
    // it returns.
    side_thread waiter([&] { status = CBL_SETSEMA(&h2); });
    nap_ms(50);
    EXPECT_FALSE(waiter.finished());
    EXPECT_EQ(CBL_FREE_SEMAPHORE(&h1, &type), 0);
    ASSERT_TRUE(waiter.finished_within(3000));
    EXPECT_EQ(status, 0);
    // The semaphore was taken on the other thread and is freed on this one: it goes with the
    // handle, not with the thread.
    EXPECT_EQ(CBL_RELSEMA(&h2), 0);
}

TEST_F(ByteStreamLocks, AWaitingLockIsGrantedWhenTheHolderFreesIt)
{
    ASSERT_EQ(get(h1, {0, 10}), 0);
    std::atomic<int> status{-1};
    // The wait flag turns the refusal an overlapping lock would get into a wait.
    side_thread waiter([&] { status = get(h2, {0, 10}, fs_lock_wait); });
    nap_ms(50);
    EXPECT_FALSE(waiter.finished());
    EXPECT_EQ(free_(h1, {0, 10}), 0);
    ASSERT_TRUE(waiter.finished_within(3000));
    EXPECT_EQ(status, 0);
}

TEST_F(ByteStreamLocks, WholeFileLocksChangeNoShareModeOpen)
{
    struct open_row {
        uint8_t access, deny;
    } opens[] = {{1, 3}, {3, 3}, {2, 3}, {1, 1}, {3, 0}};
    // Joins the status of each open into one string, so that all modes are compared at once. Every
    // successful handle is closed straight away, or it would affect the next open.
    auto outcomes = [&] {
        std::string s;
        for (const open_row& o : opens) {
            void* h = nullptr;
            int r = bst::open(path, o.access, o.deny, h);
            s += std::to_string(r) + ";";
            if (r == 0)
                bst::close(h);
        }
        return s;
    };
    std::string before = outcomes();
    uint8_t type = 0;
    ASSERT_EQ(CBL_SET_SEMAPHORE(&h1, &type), 0);
    EXPECT_EQ(outcomes(), before);
    EXPECT_EQ(CBL_FREE_SEMAPHORE(&h1, &type), 0);
}

TEST_F(ByteStreamLocks, EveryLockRoutineOnAClosedHandleGivesTwo)
{
    void* gone = nullptr;
    ASSERT_EQ(bst::open(path, 3, 3, gone), 0);
    ASSERT_EQ(bst::close(gone), 0);
    uint8_t o[8] = {}, l[4] = {0, 0, 0, 1}, f[2] = {}, type = 0;
    // The calls run while the table is being built; the loop only compares the statuses they gave.
    struct row {
        const char* what;
        int status;
    } rows[] = {
        {"CBL_GET_LOCK", CBL_GET_LOCK(&gone, o, l, f)},
        {"CBL_TEST_LOCK", CBL_TEST_LOCK(&gone, o, l, f)},
        {"CBL_FREE_LOCK", CBL_FREE_LOCK(&gone, o, l, f)},
        {"CBL_GET_RECORD_LOCK", CBL_GET_RECORD_LOCK(&gone, o, l, f)},
        {"CBL_TEST_RECORD_LOCK", CBL_TEST_RECORD_LOCK(&gone, o, l, f)},
        {"CBL_FREE_RECORD_LOCK", CBL_FREE_RECORD_LOCK(&gone, o, l, f)},
        {"CBL_SET_SEMAPHORE", CBL_SET_SEMAPHORE(&gone, &type)},
        {"CBL_FREE_SEMAPHORE", CBL_FREE_SEMAPHORE(&gone, &type)},
        {"CBL_SETSEMA", CBL_SETSEMA(&gone)},
        {"CBL_RELSEMA", CBL_RELSEMA(&gone)},
        {"CBL_UNLOCK", CBL_UNLOCK(&gone)},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.status, int(bs_status_bad_handle)) << r.what;
}

TEST(CobYield, GivesUpTheProcessorForAboutAMillisecond)
{
    uint64_t start = plat_tick_ms();
    for (int i = 0; i < 5; i++)
        cob_COYIELD();
    // Five yields of about a millisecond are held to at least 4, which leaves room for a start
    // partway through a tick.
    EXPECT_GE(plat_tick_ms() - start, 4u);
}
