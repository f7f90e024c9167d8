// Named shared-memory segments: sharing, exclusive creation, refusal of
// untrusted segments, and removal with the last handle or as left over.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "platform/named_mapping.h"
#include "tests/support/named_scope.h"

TEST(NamedMapping, HandlesShareTheSegmentUntilTheLastCloses)
{
    named_scope scope('m');
    plat_mapping* a = nullptr;
    plat_mapping* b = nullptr;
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
