// The disk's internal create-new open: a new file, owner-only, and never a
// name that exists in any form, a planted link above all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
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
    struct planted {
        const char* what;
        void (*plant)(const temp_directory& dir);
    } cases[] = {
        {"a file", [](const temp_directory& d) { d.file("name", "kept"); }},
        {"a link to a file", [](const temp_directory& d) {
             d.file("target", "kept");
             ASSERT_EQ(symlink(d.at("target").c_str(), d.at("name").c_str()), 0);
         }},
        {"a dangling link", [](const temp_directory& d) {
             ASSERT_EQ(symlink(d.at("target").c_str(), d.at("name").c_str()), 0);
         }},
        {"a directory", [](const temp_directory& d) { std::filesystem::create_directory(d.at("name")); }},
    };
    for (const planted& c : cases) {
        SCOPED_TRACE(c.what);
        temp_directory dir;
        c.plant(dir);
        bool had_target = std::filesystem::exists(dir.at("target"));
        uint32_t status = 0;
        // Even with the replacing bit the create-new bit rules.
        uint32_t mode = fs_access | fs_share_exclusive | fs_create_replace | fs_create_new;
        EXPECT_EQ(disk_open_path(dir.at("name"), mode, &status), nullptr);
        EXPECT_EQ(status, uint32_t(fs_status_exists));
        if (had_target) {
            EXPECT_EQ(dir.read("target"), "kept");
        } else {
            EXPECT_FALSE(std::filesystem::exists(dir.at("target")));
        }
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(dir.at("name")))) {
            EXPECT_EQ(dir.read("name"), "kept");
        }
    }
}
