// The run-time error generator refuses a table that would give two names one
// number, one name two numbers, or a wrong set of survived errors.
#include <gtest/gtest.h>
#include <string>
#include "tools/generator_run.h"

namespace {

int generate(const std::string& text, std::string* message)
{
    return run_generator("gen_rts_errors.py", "rts_errors.tsv", text, "rts.err numbers.h", message);
}

} // namespace

TEST(RtsErrorGenerator, AcceptsTheTableAndRefusesBrokenRows)
{
    std::string real = read_text(TARNRUN_SOURCE_DIR "/tools/rts_errors.tsv");
    ASSERT_FALSE(real.empty());
    std::string message;
    EXPECT_EQ(generate(real, &message), 0) << message;

    const std::string memory = "105\tmemory_short\tends\tThere is not enough memory for the request\n";
    const std::string found = "13\tfile_not_found\tsurvived\tThe file was not found\n";
    struct { const char* what; std::string text; const char* says; } cases[] = {
        {"a number listed twice", real + "105\tmemory_short_again\tends\tx\n", "repeated number"},
        {"a name listed twice", real + "299\tmemory_short\tends\tx\n", "repeated name"},
        {"a name that is no identifier", with_line(real, memory, "105\tMemory-short\tends\tx\n"), "bad"},
        {"an unknown after value", with_line(real, memory, "105\tmemory_short\tmaybe\tx\n"), "after"},
        {"a number below 40 that ends", with_line(real, found, "13\tfile_not_found\tends\tx\n"), "below 40"},
        {"a text over 80 bytes", with_line(real, memory, "105\tmemory_short\tends\t" + std::string(81, 'x') + "\n"),
         "80 bytes"},
        {"a row without its after column", with_line(real, memory, "105\tmemory_short\tx\n"), "want number"},
    };
    for (auto& c : cases) {
        EXPECT_NE(generate(c.text, &message), 0) << c.what;
        EXPECT_NE(message.find(c.says), std::string::npos) << c.what << ": " << message;
    }
}
