// The command runner's statuses and its console lock, and the file move
// or copy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <string>
#include "os/system_call.h"
#include "support/temp_directory.h"

TEST(CommandRunner, AnswersExitCodesAndSignals)
{
    struct {
        const char* command;
        int status;
    } cases[] = {
        {"exit 3", 3},
        {"true", 0},
        {"exit 255", 255},
        {"kill -9 $$", 128 + 9},
        {"kill -15 $$", 128 + 15},
    };
    for (auto& c : cases)
        EXPECT_EQ(os_command_run(c.command, nullptr), c.status) << c.command;
}

TEST(CommandRunner, HoldsTheConsoleLockAndHandsTheConsoleOver)
{
    static plat_lock console = PLAT_LOCK_INIT;
    static std::string order;
    order.clear();
    os_console_needs.release = [] { order += plat_lock_own_depth(&console) == 1 ? "r" : "?"; };
    os_console_needs.take_back = [] { order += plat_lock_own_depth(&console) == 1 ? "t" : "?"; };
    EXPECT_EQ(os_command_run("exit 4", &console), 4);
    EXPECT_EQ(order, "rt");
    EXPECT_EQ(plat_lock_own_depth(&console), 0u);
    os_console_needs = {};
}

TEST(FileMoveCopy, CopyReplacesAndIsWritableMoveNeverReplaces)
{
    temp_directory dir;
    std::string a = dir.file("a.txt", "alpha"), b = dir.file("b.txt", "beta");
    ASSERT_EQ(chmod(a.c_str(), 0444), 0);
    EXPECT_EQ(os_file_move_copy(a.c_str(), b.c_str(), 0), 0u);
    struct stat st;
    ASSERT_EQ(stat(b.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWUSR) << "the copy of a read-only file is writable by its owner";
    EXPECT_EQ(dir.read("b.txt"), "alpha");
    std::string c = dir.at("c.txt");
    EXPECT_EQ(os_file_move_copy(b.c_str(), c.c_str(), 1), 0u);
    EXPECT_EQ(dir.read("c.txt"), "alpha");
    EXPECT_NE(stat(b.c_str(), &st), 0) << "a move leaves no source";
    EXPECT_EQ(os_file_move_copy(a.c_str(), c.c_str(), 1), 6u) << "a move never replaces";
    EXPECT_NE(os_file_move_copy(dir.at("none").c_str(), c.c_str(), 0), 0u);
}
