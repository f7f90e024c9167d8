// Named shared-memory segments: sharing, exclusive creation, refusal of
// untrusted segments, and removal with the last handle or as left over.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "platform/named_mapping.h"
#include "tests/support/named_scope.h"

// Drives named shared-memory segments through create, open and close, and looks behind them with
// shm_open, stat and fork to check object name, mode and lifetime. Each test first sets up a
// named_scope; plat_named_mapping_object_name then tells which POSIX object a "Local\" or
// "Global\" name stands for, so that a test can inspect that object or plant one of its own. A
// segment lives as long as someone holds it, so the order of the closes matters.
TEST(NamedMapping, HandlesShareTheSegmentUntilTheLastCloses)
{
    named_scope scope('m');
    plat_mapping* a = nullptr;
    plat_mapping* b = nullptr;
    // 5000 is no multiple of the page size, yet the size reported later is the one asked for, and
    // byte 4999 is the last one in use.
    ASSERT_EQ(plat_named_mapping_create("Local\\seg", 5000, &a), plat_named_ok);
    EXPECT_EQ(plat_named_mapping_create("Local\\seg", 5000, &b), plat_named_taken);
    ASSERT_EQ(plat_named_mapping_open("Local\\seg", &b), plat_named_ok);
    EXPECT_EQ(plat_named_mapping_size(b), 5000u);
    static_cast<char*>(plat_named_mapping_address(a))[4999] = 'z';
    EXPECT_EQ(static_cast<char*>(plat_named_mapping_address(b))[4999], 'z');

    char object[300];
    ASSERT_TRUE(plat_named_mapping_object_name("Local\\seg", object, sizeof object));
    EXPECT_NE(strstr(object, "-ml-seg"), nullptr) << object;
    struct stat st;
    int fd = shm_open(object, O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Closing the creator's handle removes nothing while b is open; the name goes with b, the last
    // one.
    plat_named_mapping_close(a);
    plat_mapping* c = nullptr;
    ASSERT_EQ(plat_named_mapping_open("Local\\seg", &c), plat_named_ok);
    plat_named_mapping_close(c);
    plat_named_mapping_close(b);
    EXPECT_EQ(plat_named_mapping_open("Local\\seg", &c), plat_named_not_found);
    EXPECT_EQ(plat_named_mapping_create("Local\\a/b", 10, &c), plat_named_bad_name);
}

TEST(NamedMapping, ASegmentOpenToGroupOrOthersIsRefused)
{
    named_scope scope('n');
    char object[300];
    ASSERT_TRUE(plat_named_mapping_object_name("Global\\planted", object, sizeof object));
    int fd = shm_open(object, O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // fchmod sets the mode exactly, where the mode given to shm_open is cut by the umask. Read
    // access for the group alone is enough for a refusal.
    fchmod(fd, 0640);
    ASSERT_EQ(ftruncate(fd, 64), 0);
    plat_mapping* m = nullptr;
    EXPECT_EQ(plat_named_mapping_open("Global\\planted", &m), plat_named_refused);
    close(fd);
    shm_unlink(object);
}

TEST(NamedMapping, ASegmentWhoseHoldersEndedIsLeftOver)
{
    named_scope scope('o');
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        plat_mapping* m = nullptr;
        // _exit skips destructors, so neither the handle nor the child's copy of the scope is
        // cleaned up; only the kernel lets go of the segment.
        _exit(plat_named_mapping_create("Local\\orphan", 100, &m) == plat_named_ok ? 0 : 1);   // never closed
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    plat_mapping* m = nullptr;
    EXPECT_EQ(plat_named_mapping_open("Local\\orphan", &m), plat_named_not_found);
    ASSERT_EQ(plat_named_mapping_create("Local\\orphan", 100, &m), plat_named_ok);
    plat_named_mapping_close(m);
}

// The debugger's segments, while "TARNRUN_DEBUG_GROUP" names the caller's
// group: shared with it under the group's prefix, closed to others; every
// other segment stays owner-only under the uid.
TEST(NamedMapping, TheDebugGroupSettingOpensOnlyTheDebuggersSegmentsToItsGroup)
{
    named_scope scope('q');
    group* own = getgrgid(getegid());
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(setenv("TARNRUN_DEBUG_GROUP", own->gr_name, 1), 0);
    char shared[300], private_name[300];
    // The share is part of the mapping: the same public name gives an object under the group's id
    // here and one under the user's id below.
    ASSERT_TRUE(plat_named_mapping_object_name("Global\\seg", shared, sizeof shared, plat_named_debug_group));
    ASSERT_TRUE(plat_named_mapping_object_name("Global\\seg", private_name, sizeof private_name));
    EXPECT_EQ(std::string(shared).rfind("/tarnrun-g" + std::to_string(getegid()) + "-", 0), 0u) << shared;
    EXPECT_EQ(std::string(private_name).rfind("/tarnrun-" + std::to_string(geteuid()) + "-", 0), 0u) << private_name;

    plat_mapping* m = nullptr;
    ASSERT_EQ(plat_named_mapping_create("Global\\seg", 100, &m, plat_named_debug_group), plat_named_ok);
    struct stat st;
    ASSERT_EQ(stat((std::string("/dev/shm") + shared).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(st.st_gid, getegid());
    plat_named_mapping_close(m);

    // Planted segments of the caller's group: who may open them.
    struct {
        // The debugger's share accepts group access or less, so 0660 and 0600 pass, while 0664 and
        // 0606 let others in and are refused. The private share refuses 0660 for its group bits.
        mode_t mode;
        plat_named_share share;
        plat_named_result expected;
    } cases[] = {
        {0660, plat_named_debug_group, plat_named_ok},
        {0600, plat_named_debug_group, plat_named_ok},
        {0664, plat_named_debug_group, plat_named_refused},
        {0606, plat_named_debug_group, plat_named_refused},
        {0660, plat_named_private, plat_named_refused},
    };
    for (const auto& c : cases) {
        char object[300];
        ASSERT_TRUE(plat_named_mapping_object_name("Global\\planted", object, sizeof object, c.share));
        int fd = shm_open(object, O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        fchmod(fd, c.mode);
        ASSERT_EQ(ftruncate(fd, 64), 0);
        struct flock held {};   // a holder's lock, so that it is not taken for a leftover
        held.l_type = F_RDLCK;
        held.l_len = 1;
        // This lock belongs to the open file description, not to the process, so it also counts
        // against the library's own descriptor in this process, which an ordinary record lock
        // would not. The call requires l_pid to be zero, which the empty braces provide.
        ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &held), 0);
        plat_named_result r = plat_named_mapping_open("Global\\planted", &m, c.share);
        EXPECT_EQ(r, c.expected) << std::oct << c.mode;
        if (r == plat_named_ok)
            plat_named_mapping_close(m);
        close(fd);
        shm_unlink(object);
    }

    // A setting that names no group makes and opens none of the debugger's segments.
    ASSERT_EQ(setenv("TARNRUN_DEBUG_GROUP", "no-such-group-of-tarnrun", 1), 0);
    EXPECT_EQ(plat_named_mapping_create("Global\\seg", 100, &m, plat_named_debug_group), plat_named_refused);
    // The same name without the debugger's share still works: the bad setting affects no private
    // segment.
    EXPECT_EQ(plat_named_mapping_create("Global\\seg", 100, &m), plat_named_ok);
    plat_named_mapping_close(m);
    // The environment is shared by the whole process, so later tests would otherwise see the
    // setting.
    unsetenv("TARNRUN_DEBUG_GROUP");
}
