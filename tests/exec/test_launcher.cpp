// The launcher, run as "./dev run" runs it: rulaunch finds the program it is
// given along COBPATH and exits with its RETURN-CODE; PROG (prog.so)
// reports the command-line item and switch A. And the main job itself:
// EXAMPLE's result line and its RETURN-CODE.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "support/command_output.h"

namespace {

command_output launch(const std::string& words, const std::string& cobpath = TARNRUN_LAUNCH_PROGRAMS)
{
    return command_run("cd /tmp && env -u COBSW COBPATH=" + shell_word(cobpath) + " " + shell_word(TARNRUN_RULAUNCH) +
                       (words.empty() ? "" : " " + words));
}

const std::string banner = "tarnrun run-time library version " TARNRUN_VERSION_TEXT "\n32-bit x86 Linux\n";

} // namespace

TEST(Launcher, RunsTheNamedProgramWithTheRestOfTheCommandLine)
{
    struct run_case {
        const char* words;
        int code;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const run_case cases[] = {
        // No name: the banner, and 0.
        {"", 0, {banner}, {"item:"}},
        // The words after the name are the item, a quoted one as one word.
        {"PROG a \"b c\"", 0, {"item: [a b c]\n", "switch A: 0\n"}, {"PROG a"}},
        {"PROG", 0, {"item: []\n"}, {}},
        // The program's RETURN-CODE is the exit code, also through STOP RUN.
        {"PROG exit 7", 7, {"item: [exit 7]\n"}, {}},
        {"PROG stop 9", 9, {"item: [stop 9]\n"}, {}},
        // A switch string after the launcher's name is applied and is not a word.
        {"'(+A)' PROG x", 0, {"item: [x]\n", "switch A: 1\n"}, {"(+A)"}},
        {"'(+A' '+B)' PROG", 0, {"item: []\n", "switch A: 1\n"}, {}},
        // The launcher's own words, only as the first word.
        {"--version", 0, {banner}, {"item:"}},
        {"--help", 0, {"usage: rulaunch"}, {"item:"}},
        {"PROG --help", 0, {"item: [--help]\n"}, {"usage:"}},
    };
    for (const run_case& c : cases) {
        command_output r = launch(c.words);
        ASSERT_TRUE(r.exited()) << c.words << "\n" << r.text;
        EXPECT_EQ(r.code(), c.code) << c.words << "\n" << r.text;
        for (const std::string& s : c.present)
            EXPECT_TRUE(r.has(s)) << c.words << ": no \"" << s << "\" in\n" << r.text;
        for (const std::string& s : c.absent)
            EXPECT_FALSE(r.has(s)) << c.words << ": \"" << s << "\" in\n" << r.text;
    }
}

TEST(Launcher, FailuresEndTheRunUnitWithTheirError)
{
    // A switch string without its ")" is error 155; PROG never runs.
    command_output r = launch("'(+A' PROG");
    ASSERT_TRUE(r.exited()) << r.text;
    EXPECT_NE(r.code(), 0) << r.text;
    EXPECT_TRUE(r.has("155")) << r.text;
    EXPECT_FALSE(r.has("item:")) << r.text;
    // A program that is not there: its load error names it, with the run
    // unit's error code.
    r = launch("NOSUCHPROG a");
    ASSERT_TRUE(r.exited()) << r.text;
    EXPECT_EQ(r.code(), 32) << r.text;
    EXPECT_TRUE(r.has("'NOSUCHPROG'")) << r.text;
}

TEST(Launcher, RunsTheExampleAsTheMainJob)
{
    // PRICE 12.50 x QUANTITY 3 + FEE 1.25 is 38.75; UPCASE adds one for each
    // letter it capitalises (10 here); RETURN-CODE is the number of words.
    command_output r = launch("EXAMPLE hello world", TARNRUN_EXAMPLE_PROGRAMS);
    ASSERT_TRUE(r.exited()) << r.text;
    EXPECT_EQ(r.code(), 2) << r.text;
    EXPECT_EQ(r.text, "EXAMPLE: 12.50 x 3 + 1.25 = 38.75; UPCASE's part makes 48.75; words: 2 \"HELLO WORLD\"\n");
    r = launch("EXAMPLE", TARNRUN_EXAMPLE_PROGRAMS);
    ASSERT_TRUE(r.exited()) << r.text;
    EXPECT_EQ(r.code(), 0) << r.text;
    EXPECT_EQ(r.text, "EXAMPLE: 12.50 x 3 + 1.25 = 38.75; UPCASE's part makes 38.75; words: 0 \"\"\n");
}
