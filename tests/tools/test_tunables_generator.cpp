// The tunable generator refuses data that would give a wrong table or block.
#include <gtest/gtest.h>
#include <string>
#include "tools/generator_run.h"

namespace {

// Runs the generator on the text; answers its exit status and its message.
int generate_tunables(const std::string& text, std::string* message)
{
    return run_generator("gen_tunables.py", "tunables.tsv", text, "ids.h table.cpp", message);
}

} // namespace

TEST(TunableGenerator, AcceptsTheTableAndRefusesBrokenRows)
{
    std::string real = read_text(TARNRUN_SOURCE_DIR "/tools/tunables.tsv");
    ASSERT_FALSE(real.empty());
    std::string message;
    EXPECT_EQ(generate_tunables(real, &message), 0) << message;

    const std::string heaps = "-\tmax_heaps\tint\t0\t65535\t1\t-\t-\t0\t-\n";
    const std::string stderr_bit = "-\terrors_to_stderr\tbit\t37\t8\t2\t-\t-\t1\t-\n";
    const std::string escape = "-\tfilename_escape_char\tchar\t0\t0\t1\t-\t-\t0\tfilename.1\n";
    struct { const char* what; std::string text; const char* says; } cases[] = {
        {"a fixed slot taken twice", with_line(real, heaps, "37\tmax_heaps\tint\t0\t65535\t1\t-\t-\t0\t-\n"), "taken"},
        {"a slot beyond the table", with_line(real, heaps, "113\tmax_heaps\tint\t0\t65535\t1\t-\t-\t0\t-\n"), "range"},
        {"a bit-field disagreeing with its byte", with_line(real, stderr_bit, "-\terrors_to_stderr\tbit\t37\t8\t2\t-\t-\t0\t-\n"),
         "disagrees"},
        {"a bit-field beyond its parent", with_line(real, stderr_bit, "-\terrors_to_stderr\tbit\t37\t26\t2\t-\t-\t0\t-\n"),
         "no byte"},
        {"a gap in the file-name group", with_line(real, escape, "-\tfilename_escape_char\tchar\t0\t0\t1\t-\t-\t0\t-\n"),
         "gap"},
        {"a name listed twice", real + heaps, "twice"},
        {"a word initial value too wide", with_line(real, heaps, "-\tmax_heaps\tint\t0\t65535\t1\t-\t-\t4294967296\t-\n"),
         "32-bit"},
        {"an unknown kind", with_line(real, heaps, "-\tmax_heaps\tlong\t0\t65535\t1\t-\t-\t0\t-\n"), "kind"},
        {"a short row", with_line(real, heaps, "-\tmax_heaps\tint\t0\t65535\n"), "columns"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(generate_tunables(c.text, &message), 1) << c.what;
        EXPECT_NE(message.find(c.says), std::string::npos) << c.what << ": " << message;
    }
}
