// The disk's internal create-new open: a new file, owner-only, and never a
// name that exists in any form, a planted link above all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include "support/planted_names.h"
#include "support/temp_directory.h"
#include "os/disk_support.h"

TEST(DiskCreateNew, MakesAMissingFileOwnerOnly)
{
    temp_directory dir;
    mode_t old_mask = umask(0);
    uint32_t status = 99;
    fs_open_file* f = disk_open_path(dir.at("new"), fs_access | fs_share_exclusive | fs_create_new, &status);
    umask(old_mask);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(status, 0u);
    struct stat st;
    ASSERT_EQ(stat(dir.at("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(os_disk_record.write(f, "abc", 3), 3);
    os_disk_record.close(f);
    EXPECT_EQ(dir.read("new"), "abc");
}

TEST(DiskCreateNew, RefusesEveryNameThatExists)
{
    for (const planted_name& c : planted_names) {
        SCOPED_TRACE(c.what);
        temp_directory dir;
        c.plant(dir, "name");
        uint32_t status = 0;
        // Even with the replacing bit the create-new bit rules.
        uint32_t mode = fs_access | fs_share_exclusive | fs_create_replace | fs_create_new;
        EXPECT_EQ(disk_open_path(dir.at("name"), mode, &status), nullptr);
        EXPECT_EQ(status, uint32_t(fs_status_exists));
        expect_untouched(c, dir, "name");
    }
}
