// The list generator refuses data that would change the lists' fixed shape.
#include <gtest/gtest.h>
#include <string>
#include "tools/generator_run.h"

namespace {

// Runs the generator on the text; answers its exit status and its message.
int generate(const std::string& text, std::string* message)
{
    return run_generator("gen_start_lists.py", "lists.tsv", text, "out.cpp", message);
}

std::string replace_line(std::string text, const std::string& line, const std::string& with)
{
    size_t at = text.find(line);
    if (at != std::string::npos)
        text.replace(at, line.size(), with);
    return text;
}

} // namespace

TEST(StartListGenerator, AcceptsTheTableAndRefusesBrokenShapes)
{
    std::string real = read_text(TARNRUN_SOURCE_DIR "/tools/start_lists.tsv");
    ASSERT_FALSE(real.empty());
    std::string message;
    EXPECT_EQ(generate(real, &message), 0) << message;

    std::string step = "init\t2\tCOBDIR\trt_condvar_registry_init\n";
    ASSERT_NE(real.find(step), std::string::npos);
    struct { const char* what; std::string text; const char* says; } cases[] = {
        {"a step missing", replace_line(real, step, ""), "position"},
        {"a step repeated", replace_line(real, step, step + step), "position"},
        {"a list too long", real + "early-tidy\t8\textra\t-\n", "must have 7"},
        {"a bad routine", replace_line(real, step, "init\t2\tCOBDIR\tnot a name\n"), "bad routine"},
        {"an unknown list", real + "late\t1\tx\t-\n", "unknown list"},
    };
    for (auto& c : cases) {
        EXPECT_NE(generate(c.text, &message), 0) << c.what;
        EXPECT_NE(message.find(c.says), std::string::npos) << c.what << ": " << message;
    }
}
