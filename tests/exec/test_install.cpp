// The install: "cmake --install" of this build into a temporary prefix puts
// the library, rts.err, the launcher, the headers and tarnrun.pc there; a
// host that includes only tarnrun/tarnrun.h builds against that prefix with
// pkg-config and starts and tidies the run-time; the installed launcher
// finds the library by its run path.
#include <gtest/gtest.h>
#include <filesystem>
#include <string>
#include "support/command_output.h"
#include "support/temp_directory.h"

namespace {

const char host_source[] =
    "#include <stdio.h>\n"
    "#include \"tarnrun/tarnrun.h\"\n"
    "int main(void)\n"
    "{\n"
    "    int started = cobinit();\n"
    "    int tidied = cobtidy();\n"
    "    printf(\"cobinit %d cobtidy %d\\n\", started, tidied);\n"
    "    return started || tidied;\n"
    "}\n";

#ifdef TARNRUN_ASAN
const char* const sanitize = " -fsanitize=address,undefined";
#else
const char* const sanitize = "";
#endif

} // namespace

TEST(Install, AHostBuildsWithPkgConfigAndTheLauncherRuns)
{
    temp_directory dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string prefix = dir.at("prefix");
    command_output r = command_run(shell_word(TARNRUN_CMAKE) + " --install " + shell_word(TARNRUN_BUILD_DIR) +
                                   " --prefix " + shell_word(prefix));
    ASSERT_EQ(r.code(), 0) << r.text;
    for (const char* file : {"lib/libtarnrun.so", "lib/rts.err", "bin/rulaunch", "include/tarnrun/tarnrun.h",
                             "include/tarnrun/export.h", "lib/pkgconfig/tarnrun.pc"})
        EXPECT_TRUE(std::filesystem::exists(prefix + "/" + file)) << file;

    const std::string pc = "PKG_CONFIG_PATH=" + shell_word(prefix + "/lib/pkgconfig") + " pkg-config";
    r = command_run(pc + " --cflags --libs tarnrun");
    ASSERT_EQ(r.code(), 0) << r.text;
    EXPECT_TRUE(r.has("-m32")) << r.text;

    std::string source = dir.file("host.c", host_source);
    std::string host = dir.at("host");
    r = command_run(shell_word(TARNRUN_C_COMPILER) + " " + shell_word(source) + " -o " + shell_word(host) +
                    sanitize + " $(" + pc + " --cflags --libs tarnrun)");
    ASSERT_EQ(r.code(), 0) << r.text;
    r = command_run("LD_LIBRARY_PATH=" + shell_word(prefix + "/lib") + " " + shell_word(host));
    EXPECT_EQ(r.code(), 0) << r.text;
    EXPECT_TRUE(r.has("cobinit 0 cobtidy 0\n")) << r.text;

    // No library path: the launcher's run path finds the installed library.
    r = command_run("env -u LD_LIBRARY_PATH " + shell_word(prefix + "/bin/rulaunch") + " --version");
    EXPECT_EQ(r.code(), 0) << r.text;
    EXPECT_TRUE(r.has("tarnrun run-time library version " TARNRUN_VERSION_TEXT "\n")) << r.text;
    r = command_run("ldd " + shell_word(prefix + "/bin/rulaunch"));
    EXPECT_TRUE(r.has(prefix + "/bin/../lib/libtarnrun.so")) << r.text;
}
