// The crash report's system facts and its files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <fstream>
#include <string>
#include "platform/system_facts.h"
#include "support/temp_directory.h"

namespace {

// Compares the system facts with what uname and /proc say of the same process, and checks the
// files that reports are written to. The report case goes on from one file to the next inside a
// temporary directory: created, created again, then refused through a link and on a directory.
TEST(SystemFacts, OperatingSystemProcessorAndMemory)
{
    plat_os_facts os;
    ASSERT_TRUE(plat_os_facts_get(&os));
    struct utsname u;
    uname(&u);
    EXPECT_STREQ(os.sysname, u.sysname);
    EXPECT_STREQ(os.release, u.release);
    plat_cpu_facts cpu;
    plat_cpu_facts_get(&cpu);
    EXPECT_GE(cpu.processors, 1u);
    EXPECT_GE(cpu.level, 3u);
    EXPECT_GT(plat_memory_total_kb(), 1024u);
}

TEST(SystemFacts, CommandLineJoinsTheArgumentsWithBlanks)
{
    char line[4096];
    size_t n = plat_command_line(line, sizeof line);
    ASSERT_GT(n, 0u);
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each argument ends in a zero byte; the last ones go first, or they would turn into trailing
    // blanks.
    while (!raw.empty() && raw.back() == 0)
        raw.pop_back();
    for (char& c : raw)
        if (c == 0)
            c = ' ';
    // At most 4095 characters, as one of the 4096 bytes is the terminator.
    EXPECT_EQ(std::string(line, n), raw.substr(0, sizeof line - 1));
    char small[5];
    EXPECT_EQ(plat_command_line(small, sizeof small), 4u);
    EXPECT_EQ(strlen(small), 4u);
}

TEST(ReportFile, CreatedOwnerOnlyTruncatedAndNeverThroughALink)
{
    temp_directory dir;
    int fd = plat_report_create(dir.at("r").c_str());
    ASSERT_GE(fd, 0);
    plat_report_write(fd, "hello", 5);
    plat_report_close(fd);
    struct stat st;
    ASSERT_EQ(stat(dir.at("r").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(dir.read("r"), "hello");
    // Creating it again empties the file, which held "hello".
    fd = plat_report_create(dir.at("r").c_str());
    ASSERT_GE(fd, 0);
    plat_report_close(fd);
    EXPECT_EQ(dir.read("r"), "");

    std::string target = dir.file("target", "keep");
    ASSERT_EQ(symlink(target.c_str(), dir.at("link").c_str()), 0);
    EXPECT_EQ(plat_report_create(dir.at("link").c_str()), -1);
    // The refusal came before anything in the link's target was cut.
    EXPECT_EQ(dir.read("target"), "keep");
    EXPECT_EQ(plat_report_create(dir.path.c_str()), -1);   // a directory
}

} // namespace
