// _kQgmain in an executable of its own (main_entry_probe): the program entry
// gets the command-line item only with command_line_linkage on, its result
// or its STOP RUN code is the exit code, and a fault inside it writes the
// crash report before the run unit ends with error 114.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <string>
#include <vector>
#include "support/command_output.h"
#include "support/temp_directory.h"

namespace {

struct probe_run {
    command_output out;
    std::string report;   // kqdebug.log, when the run wrote one
};

// The probe run in a directory of its own, with a configuration file that
// sets the linkage tunable as asked.
probe_run run_probe(bool linkage, const std::string& words)
{
    temp_directory dir;
    std::string config = dir.file("cobopt.cfg", std::string("set cobconfig_error_report = true\n") +
                                                    "set command_line_linkage = " + (linkage ? "true" : "false") +
                                                    "\n");
    probe_run r;
    r.out = command_run("cd " + shell_word(dir.path) + " && env -u COBSTACKTRACEFILE -u COBSW COBCONFIG=" +
                        shell_word(config) + " " + shell_word(TARNRUN_MAIN_ENTRY_PROBE) + " " + words);
    r.report = dir.read("kqdebug.log");
    return r;
}

} // namespace

TEST(MainEntry, TheLinkageTunableDecidesWhetherTheItemIsPassed)
{
    struct run_case {
        bool linkage;
        const char* words;
        int code;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const run_case cases[] = {
        {false, "a \"b c\"", 5, {"parameters: 0\n"}, {"item:"}},
        {true, "a \"b c\"", 5, {"parameters: 1\n", "item: [a b c]\n"}, {}},
        {true, "", 5, {"parameters: 1\n", "item: []\n"}, {}},
        // STOP RUN's code is the exit code.
        {true, "stop 7", 7, {"item: [stop 7]\n"}, {}},
    };
    for (const run_case& c : cases) {
        probe_run r = run_probe(c.linkage, c.words);
        ASSERT_TRUE(r.out.exited()) << c.words << "\n" << r.out.text;
        EXPECT_EQ(r.out.code(), c.code) << c.words << "\n" << r.out.text;
        for (const std::string& s : c.present)
            EXPECT_TRUE(r.out.has(s)) << c.words << ": no \"" << s << "\" in\n" << r.out.text;
        for (const std::string& s : c.absent)
            EXPECT_FALSE(r.out.has(s)) << c.words << ": \"" << s << "\" in\n" << r.out.text;
        EXPECT_TRUE(r.report.empty()) << c.words;
    }
}

TEST(MainEntry, AFaultInsideTheProgramWritesTheReportThenEndsWithError114)
{
    probe_run r = run_probe(true, "fault");
    ASSERT_TRUE(r.out.exited()) << r.out.text;
    EXPECT_EQ(r.out.code(), 32) << r.out.text;
    EXPECT_TRUE(r.out.has("item: [fault]\n")) << r.out.text;
    EXPECT_TRUE(r.out.has("114")) << r.out.text;
    EXPECT_FALSE(r.report.empty()) << "no kqdebug.log; output:\n" << r.out.text;
}
