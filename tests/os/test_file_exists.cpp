// The file-type probe on a scratch directory.
#include <gtest/gtest.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <sys/stat.h>
#include "os/file_exists.h"

namespace {

// Gives each test a new directory under /tmp. TearDown removes only the names in its two lists, so
// a test that makes an object under a new name must add it there, or the directory stays behind.
class FileExists : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tarnrun_exists_XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // Files and links go before the directories, because rmdir removes only empty ones. Names
        // that the test did not make fail here without effect.
        for (const char* name : {"/file", "/x:", "/link", "/sub:/inner", "/fifo"})
            unlink((dir_ + name).c_str());
        for (const char* name : {"/sub", "/sub:"})
            rmdir((dir_ + name).c_str());
        rmdir(dir_.c_str());
    }
    std::string make_file(const char* name)
    {
        std::string path = dir_ + name;
        FILE* f = fopen(path.c_str(), "w");
        if (f)
            fclose(f);
        return path;
    }
    std::string dir_;
};

} // namespace

TEST_F(FileExists, KindsOfObjects)
{
    std::string file = make_file("/file");
    std::string sub = dir_ + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string link = dir_ + "/link";
    ASSERT_EQ(symlink(sub.c_str(), link.c_str()), 0);

    EXPECT_EQ(os_file_exists(dir_.c_str()), 0x4000u);
    EXPECT_EQ(os_file_exists(sub.c_str()), 0x4000u);
    EXPECT_EQ(os_file_exists(link.c_str()), 0x4000u) << "a link is followed";
    EXPECT_EQ(os_file_exists(file.c_str()), 0x8000u);
    EXPECT_EQ(os_file_exists(fifo.c_str()), 0x8000u);
}

TEST_F(FileExists, AMissingPathSetsErrno)
{
    // errno is cleared before each probe, so that the value read afterwards cannot be left from an
    // earlier call.
    errno = 0;
    EXPECT_EQ(os_file_exists((dir_ + "/missing").c_str()), 0u);
    EXPECT_EQ(errno, ENOENT);
    make_file("/file");
    errno = 0;
    // The path goes through a regular file as if it were a directory, hence ENOTDIR and not
    // ENOENT.
    EXPECT_EQ(os_file_exists((dir_ + "/file/below").c_str()), 0u);
    EXPECT_EQ(errno, ENOTDIR);
    errno = 0;
    EXPECT_EQ(os_file_exists(nullptr), 0u);
    EXPECT_NE(errno, 0);
}

TEST_F(FileExists, ANameEndingInAColonIsADriveNoneOfWhichExists)
{
    // The file is really made, so the answer 0 comes from the colon and not from a missing file.
    std::string drive = make_file("/x:");
    EXPECT_EQ(os_file_exists(drive.c_str()), 0u) << "an existing file ending in ':'";
    EXPECT_EQ(os_file_exists("x:"), 0u);
    std::string dir = dir_ + "/sub:";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    EXPECT_EQ(os_file_exists(dir.c_str()), 0x4000u) << "a directory is one whatever its name";
}
