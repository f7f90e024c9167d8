// Which paths count as programs: a regular file the user may execute that
// begins with the ELF magic or "#!"; links are followed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include "platform/path_kind.h"
#include "../support/temp_directory.h"

TEST(ProgramCheck, OnlyExecutableElfOrScriptFilesCount)
{
    temp_directory dir;
    ASSERT_FALSE(dir.path.empty());
    // The literal is split because E is a hex digit and would be read as part of the \x7f escape.
    // The length is 1 + 3 + 3 = 7 bytes.
    const std::string elf("\x7f" "ELF\x01\x01\x01", 7);
    struct Case {
        const char* name;
        std::string bytes;
        mode_t mode;
        bool program;
    } cases[] = {
        {"elf", elf, 0755, true},
        {"script", "#!/bin/sh\nexit 0\n", 0700, true},
        {"bang_only", "#!", 0755, true},
        {"elf_no_x", elf, 0644, false},
        {"script_no_x", "#!/bin/sh\n", 0644, false},
        {"pe", "MZ\x90\x00", 0755, false},
        {"text", "echo hi\n", 0755, false},
        {"empty", "", 0755, false},
        {"hash_only", "#", 0755, false},
        {"short_elf", std::string("\x7f" "EL", 3), 0755, false},
        {"elf_upper", "\x7f" "elf", 0755, false},
    };
    for (const Case& c : cases) {
        std::string path = dir.file(c.name, c.bytes);
        // Set after the file is written, so the umask cannot take bits away from the mode under
        // test.
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        EXPECT_EQ(plat_path_is_program(path.c_str()), c.program) << c.name;
    }
    // Both link targets have mode 0755, so only the bytes behind the link can decide between them.
    ASSERT_EQ(symlink(dir.at("elf").c_str(), dir.at("link_to_elf").c_str()), 0);
    ASSERT_EQ(symlink(dir.at("text").c_str(), dir.at("link_to_text").c_str()), 0);
    ASSERT_EQ(mkdir(dir.at("directory").c_str(), 0755), 0);
    // The directory and the pipe carry execute bits too, so a check of the mode alone would
    // wrongly accept them. A plain blocking open of the pipe would also wait for a writer that
    // never comes.
    ASSERT_EQ(mkfifo(dir.at("fifo").c_str(), 0755), 0);
    struct Other {
        const char* name;
        bool program;
    } others[] = {
        {"link_to_elf", true}, {"link_to_text", false}, {"directory", false}, {"fifo", false}, {"missing", false},
    };
    for (const Other& o : others)
        EXPECT_EQ(plat_path_is_program(dir.at(o.name).c_str()), o.program) << o.name;
    EXPECT_FALSE(plat_path_is_program(nullptr));
}
