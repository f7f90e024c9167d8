// Record locks of disk files: the bytes a request stands for, the table of
// regions a file holds, and what another open file meets.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>
#include "os/disk_support.h"
#include "platform/file_services.h"
#include "support/counting_files.h"
#include "support/temp_directory.h"

namespace {

// Opens one path twice, so a range held through a can be tested against b. The constructor doesn't
// check the opens, and status keeps only the second one's result. dir must stay declared before
// path, whose initializer writes the file through it. Both files are closed in the destructor
// body, which runs before dir is destroyed.
struct two_files {
    temp_directory dir;
    std::string path = dir.file("locked", "0123456789");
    uint32_t status = 0;
    fs_open_file* a;
    fs_open_file* b;
    explicit two_files(uint32_t mode = 0x003)
    {
        a = disk_open_path(path, mode, &status);
        b = disk_open_path(path, mode, &status);
    }
    ~two_files()
    {
        os_disk_record.close(a);
        os_disk_record.close(b);
    }
};

// Splits the 64-bit offset and length into the low and high words the record takes:
// 0x4000000000000014 goes in as 0x14 and 0x40000000. The answer comes back unchanged: 0 is
// granted, 1 is refused because of another open file, and 3 means this file already holds the
// range.
int lock(fs_open_file* f, uint64_t offset, uint64_t length, uint32_t flags = 0)
{
    return os_disk_record.lock(f, uint32_t(offset), uint32_t(offset >> 32), uint32_t(length), uint32_t(length >> 32),
                               flags);
}

// Splits its numbers as lock does. A nonzero all releases whatever the file holds, and callers
// then pass 0 for offset and length.
int unlock(fs_open_file* f, uint64_t offset, uint64_t length, uint32_t flags = 0, int all = 0)
{
    return os_disk_record.unlock(f, uint32_t(offset), uint32_t(offset >> 32), uint32_t(length),
                                 uint32_t(length >> 32), flags, all);
}

} // namespace

TEST(DiskLocks, AZeroLengthLockTakesOneByteMovedUp)
{
    disk_settings settings;
    two_files t;
    ASSERT_NE(t.b, nullptr);
    counting_files files;
    EXPECT_EQ(lock(t.a, 10, 0), 0);
    ASSERT_EQ(files.locks.size(), 1u);
    // 0x40000000 + 10 is 0x4000000A, and the length 0 has become 1.
    EXPECT_EQ(files.locks[0].offset, 0x4000000Au);
    EXPECT_EQ(files.locks[0].length, 1u);
    EXPECT_EQ(lock(t.a, 10, 0), 3);   // already held here: no call
    EXPECT_EQ(files.calls.lock, 1);
    EXPECT_EQ(lock(t.b, 10, 0), 1);   // another open file
    EXPECT_EQ(t.b->status, 9u);
    // This lands on 0x4000000B, one byte past a's, so zero-length locks at different offsets don't
    // meet.
    EXPECT_EQ(lock(t.b, 11, 0), 0);
    disk_file* d = as_disk_file(t.a);
    // The repeated request that answered 3 added no second region.
    EXPECT_EQ(d->count, 1u);
    EXPECT_EQ(d->highest_locked, 0x4000000Au);
}

TEST(DiskLocks, WholeFileAndZeroLengthRangesByModeAndSize)
{
    // Each row asks for offset 20, but the whole-file rows ignore it. In mode 0 the whole file is
    // 0x3FFFFFFF bytes from 0, which ends below 0x40000000, where the moved zero-length locks
    // begin. Modes 1 and 2 take the single byte 0x7FFFFFFF instead. The last row has a real length
    // and goes through unmoved.
    struct { uint32_t lock_mode; uint32_t open_mode; uint32_t flags; uint64_t length; uint64_t offset_locked, length_locked; } cases[] = {
        {0, 0x003, fs_lock_whole_file, 0, 0, 0x3FFFFFFF},
        {1, 0x003, fs_lock_whole_file, 0, 0x7FFFFFFF, 1},
        {2, 0x003, fs_lock_whole_file, 0, 0x7FFFFFFF, 1},
        {0, 0x013, fs_lock_whole_file, 0, 0x7FFFFFFFFFFFFFFFull, 1},
        {1, 0x013, 0, 0, 0x4000000000000000ull + 20, 1},   // large-file mode moves by 2^62
        {1, 0x003, 0, 5, 20, 5},
    };
    for (auto& c : cases) {
        disk_settings settings;
        settings.set(os_disk_lock_mode, c.lock_mode);
        two_files t(c.open_mode);
        counting_files files;
        EXPECT_EQ(lock(t.a, 20, c.length, c.flags), 0);
        ASSERT_EQ(files.locks.size(), 1u);
        EXPECT_EQ(files.locks[0].offset, c.offset_locked) << c.lock_mode << " " << c.flags;
        EXPECT_EQ(files.locks[0].length, c.length_locked);
        // The same request on b becomes the same bytes, so it is refused until a unlocks with the
        // same arguments and flags.
        EXPECT_EQ(lock(t.b, 20, c.length, c.flags), 1);
        EXPECT_EQ(unlock(t.a, 20, c.length, c.flags), 0);
        EXPECT_EQ(lock(t.b, 20, c.length, c.flags), 0);
        // A whole-file lock is never recorded.
        EXPECT_EQ(as_disk_file(t.a)->count, 0u);
    }
    disk_settings settings;
    settings.set(os_disk_lock_mode, 2);   // mode 2 keeps a zero length: nothing to lock
    two_files t;
    counting_files files;
    EXPECT_EQ(lock(t.a, 20, 0), 0);
    // The answer is 0 although no lock call was made.
    EXPECT_EQ(files.calls.lock, 0);
}

TEST(DiskLocks, ATestLockRecordsNothing)
{
    disk_settings settings;
    two_files t;
    EXPECT_EQ(lock(t.a, 4, 2, fs_lock_test), 0);
    EXPECT_EQ(as_disk_file(t.a)->count, 0u);
    EXPECT_EQ(lock(t.b, 4, 2), 0);              // the test lock was released at once
    // Now b holds bytes 4 and 5, so the test lock reports the conflict with 1.
    EXPECT_EQ(lock(t.a, 4, 2, fs_lock_test), 1);
}

TEST(DiskLocks, ReleaseAllResetsTheTable)
{
    disk_settings settings;
    two_files t;
    // Locks bytes 0, 2, 4 up to 498. The gaps keep every request a region of its own, so 250
    // requests give a count of 250 and a highest offset of 249 * 2 = 498.
    for (uint64_t at = 0; at < 250; at++)   // past the table's first growth
        ASSERT_EQ(lock(t.a, at * 2, 1), 0);
    disk_file* d = as_disk_file(t.a);
    EXPECT_EQ(d->count, 250u);
    EXPECT_EQ(d->capacity, 300u);
    EXPECT_EQ(d->highest_locked, 498u);
    EXPECT_EQ(unlock(t.a, 0, 0, 0, 1), 0);
    EXPECT_EQ(d->count, 0u);
    EXPECT_EQ(d->newest, -1);
    EXPECT_EQ(d->oldest, -1);
    EXPECT_EQ(d->highest_locked, 0u);
    // Byte 100 was one of a's locks. That b gets it shows the release reached the file's locks and
    // didn't merely empty the table.
    EXPECT_EQ(lock(t.b, 100, 1), 0);
    EXPECT_EQ(lock(t.a, 0, 1), 0);   // locked anew, not "already held"
    EXPECT_EQ(d->count, 1u);
}

TEST(DiskLocks, UnlockDropsTheOldestRegionHoldingTheFirstByte)
{
    disk_settings settings;
    two_files t;
    EXPECT_EQ(lock(t.a, 0, 10), 0);
    EXPECT_EQ(lock(t.a, 20, 10), 0);
    EXPECT_EQ(lock(t.a, 40, 10), 0);
    // The regions cover 0-9, 20-29 and 40-49. Dropping the middle one must leave both neighbours
    // reachable, which the requests for bytes 45 and 0 check below.
    EXPECT_EQ(unlock(t.a, 20, 10), 0);
    disk_file* d = as_disk_file(t.a);
    EXPECT_EQ(d->count, 2u);
    EXPECT_EQ(lock(t.a, 25, 1), 0);   // no longer held here
    EXPECT_EQ(lock(t.a, 45, 1), 3);
    EXPECT_EQ(lock(t.b, 0, 1), 1);
}

TEST(DiskLocks, AWaitingLockIsGrantedWhenTheHolderLetsGo)
{
    // The setting selects how a waiting lock waits, and both ways must give the same outcome.
    for (uint32_t use_lock_wait : {0u, 1u}) {
        disk_settings settings;
        settings.set(os_disk_use_lock_wait, use_lock_wait);
        two_files t;
        ASSERT_EQ(lock(t.a, 0, 4), 0);
        // Since lock doesn't answer -1 in these tests, that value means the waiter has not
        // returned yet.
        std::atomic<int> answer = -1;
        std::thread waiter([&] { answer = lock(t.b, 0, 4, fs_lock_wait); });
        // The pause gives the waiter time to reach its lock. a still holds bytes 0 to 3, so no
        // answer may have arrived.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(answer.load(), -1);
        // This has to come before the join, because the waiter is granted its range only once a
        // lets go.
        unlock(t.a, 0, 4);
        waiter.join();
        EXPECT_EQ(answer.load(), 0) << use_lock_wait;
        EXPECT_EQ(as_disk_file(t.b)->count, 1u);
    }
}

TEST(DiskLocks, AReadOnlyFileLocksToo)
{
    disk_settings settings;
    two_files t(0x001);
    EXPECT_EQ(lock(t.a, 0, 4), 0);
    EXPECT_EQ(as_disk_file(t.a)->count, 1u);
    // Byte 2 lies inside the held range 0-3, so a part of a region counts as already held.
    EXPECT_EQ(lock(t.a, 2, 1), 3);
}

// The system would release a range nobody holds silently; the table tells.
TEST(DiskLocks, UnlockingARangeTheFileDoesNotHoldAnswersOneAndReleasesNothing)
{
    disk_settings settings;
    two_files t;
    ASSERT_EQ(lock(t.b, 0, 10), 0);
    counting_files files;
    struct row {
        uint64_t offset, length;
    } rows[] = {{0, 10}, {5, 1}, {50, 1}};
    // The rows are b's exact range, one byte inside it, and a byte nobody holds. All three answer
    // 1, leave the status at 0 and make no lock call.
    for (const row& r : rows) {
        SCOPED_TRACE(r.offset);
        EXPECT_EQ(unlock(t.a, r.offset, r.length), 1);
        EXPECT_EQ(t.a->status, 0u);
    }
    EXPECT_EQ(files.calls.lock, 0);
    EXPECT_EQ(lock(t.a, 5, 1), 1);   // b's range is still b's
    EXPECT_EQ(unlock(t.a, 0, 0, fs_lock_whole_file), 0);   // whole-file unlocks are not recorded
}
