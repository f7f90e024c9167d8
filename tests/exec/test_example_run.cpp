// The main job: tarnrun-host CALLs "EXAMPLE" (a generated-code file that runs
// the prologue and CALLs "UPCASE", a shared object) along COBPATH, as
// "./dev run" runs it; and what a run prints when a program is missing.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <filesystem>
#include <string>
#include <vector>
#include "support/command_output.h"
#include "support/temp_directory.h"

namespace {

command_output run_host(const std::string& cobpath)
{
    return command_run("COBPATH='" + cobpath + "' '" TARNRUN_HOST "'");
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(ExampleRun, TheHostCallsExampleAlongCobpathAndPrintsItsResultAndText)
{
    const std::string programs = TARNRUN_EXAMPLE_PROGRAMS;
    temp_directory empty, gnt_only;
    ASSERT_FALSE(empty.path.empty());
    ASSERT_FALSE(gnt_only.path.empty());
    std::filesystem::copy_file(programs + "/example.gnt", gnt_only.at("example.gnt"));

    struct run_case {
        const char* what;
        std::string cobpath;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const run_case cases[] = {
        // 20 plus the template's 22: the template was applied over the
        // fill, both Linkage parameters were mapped, and UPCASE ran.
        {"both programs",
         programs,
         {"cobinit           : 0 (initialised: 3)\n", "cobcall(\"EXAMPLE\"): 42\n",
          "argument text     : HELLO FROM THE HOST\n", "cobtidy           : 0 (initialised: 0)\n"},
         {"error code"}},
        // No EXAMPLE: its load error names it, and the text is as the host left it.
        {"no programs",
         empty.path,
         {"'EXAMPLE'", "argument text     : hello from the host\n", "cobtidy           : 0"},
         {"42"}},
        // EXAMPLE without UPCASE: its CALL fails inside EXAMPLE, naming UPCASE.
        {"no shared object",
         gnt_only.path,
         {"'UPCASE'", "argument text     : hello from the host\n", "cobtidy           : 0"},
         {"'EXAMPLE'", ": 42"}},
    };
    for (const run_case& c : cases) {
        command_output r = run_host(c.cobpath);
        ASSERT_TRUE(WIFEXITED(r.status)) << c.what << "\n" << r.text;
        EXPECT_EQ(WEXITSTATUS(r.status), 0) << c.what << "\n" << r.text;
        for (const std::string& s : c.present)
            EXPECT_TRUE(has(r.text, s)) << c.what << ": no \"" << s << "\" in\n" << r.text;
        for (const std::string& s : c.absent)
            EXPECT_FALSE(has(r.text, s)) << c.what << ": \"" << s << "\" in\n" << r.text;
    }
}
