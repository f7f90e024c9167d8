// The family's shared segment: made by the first process, opened by the
// next, refused when it is not private to this user.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "os/family_segment.h"
#include "platform/named_mapping.h"
#include "tests/support/named_scope.h"

namespace {
// The pid of the test process. It is set before the fork so that the child's copy holds it and the
// child's hook can name its parent as the owner.
uint32_t family;
}

TEST(FamilySegment, TheNextProcessOfTheFamilyOpensWhatTheFirstMade)
{
    named_scope scope('f');
    // 9 is neither of the answers expected below, so a status left unwritten would show.
    uint32_t status = 9;
    ASSERT_EQ(os_shm_open(&status, 8192), 0);
    EXPECT_EQ(status, 0u);
    uint32_t size = 0;
    auto* view = static_cast<uint32_t*>(os_shm_address(&size));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(size, 8192u);
    view[0] = 0xC0FFEE;
    EXPECT_EQ(os_shm_open(&status, 8192), 0);
    EXPECT_EQ(status, 1u);
    EXPECT_EQ(os_shm_lock(1), 0);
    EXPECT_EQ(os_shm_lock(0), 0);
    EXPECT_EQ(os_shm_lock(0), 1) << "released twice";

    family = uint32_t(getpid());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        os_family_owner_hook = [] { return family; };
        uint32_t st = 9, sz = 0;
        // The child asks for 100 bytes and must still be told 8192, because the size belongs to
        // the segment that exists already.
        int rc = os_shm_open(&st, 100);
        auto* v = static_cast<uint32_t*>(os_shm_address(&sz));
        bool seen = rc == 0 && st == 1 && sz == 8192 && v && v[0] == 0xC0FFEE;
        if (seen)
            v[1] = 0xBEEF;
        // The child reports through its exit status, since a failed expectation in its copy of the
        // test would not reach the parent. _exit also skips the exit handlers inherited from the
        // parent.
        _exit(seen ? 0 : 1);
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    EXPECT_EQ(view[1], 0xBEEFu);
    os_shm_close();
    EXPECT_EQ(os_shm_address(nullptr), nullptr);
    EXPECT_EQ(os_shm_lock(1), 1);
}

TEST(FamilySegment, ASegmentOpenToOthersIsRefused)
{
    named_scope scope('g');
    char name[64], object[300];
    snprintf(name, sizeof name, "\\SHAREMEM\\KQSHM\\%08X", unsigned(getpid()));
    ASSERT_TRUE(plat_named_mapping_object_name(name, object, sizeof object));
    int fd = shm_open(object, O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    // The umask may have taken bits from the mode given to shm_open, so the mode is set again to
    // make the object readable by others.
    fchmod(fd, 0644);
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    uint32_t status = 0;
    EXPECT_EQ(os_shm_open(&status, 4096), 1);
    EXPECT_EQ(status, 200u);
    EXPECT_EQ(os_shm_address(nullptr), nullptr);
    close(fd);
    shm_unlink(object);
}
