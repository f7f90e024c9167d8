// The trace-schema generator names every event and API routine once, and
// refuses a schema whose event or routine has no name.
#include <gtest/gtest.h>
#include <string>
#include "tools/generator_run.h"

namespace {

int generate(const std::string& text, std::string* message)
{
    return run_generator("gen_trace_schemas.py", "trace_schemas.tsv", text, "schemas.cpp names.h", message);
}

} // namespace

TEST(TraceSchemaGenerator, AcceptsTheTableAndRefusesBrokenNames)
{
    std::string real = read_text(TARNRUN_SOURCE_DIR "/tools/trace_schemas.tsv");
    ASSERT_FALSE(real.empty());
    std::string message;
    EXPECT_EQ(generate(real, &message), 0) << message;

    const std::string entered = "event\t0x80000038\tapi_entered\t";
    const std::string getenv = "routine\t8\tcobgetenv\tcobgetenv\n";
    struct { const char* what; std::string text; const char* says; } cases[] = {
        {"an event name listed twice", real + "event\t0x80000050\tapi_entered\tx\n", "listed twice"},
        {"an event named twice", real + "event\t0x80000038\tapi_again\tx\n", "named twice"},
        {"an event named typed and untyped", real + "event\t0x38\tapi_untyped\tx\n", "named twice"},
        {"a routine named twice", real + "routine\t8\tgetenv_again\tx\n", "named twice"},
        {"a name that is no identifier", with_line(real, entered, "event\t0x80000038\tApi-entered\t"), "bad event name"},
        {"a number that is none", with_line(real, entered, "event\tx38\tapi_entered\t"), "bad event number"},
        {"a schema of an unnamed event", with_line(real, entered, "# "), "0x38 has a schema but no name"},
        {"an API schema of an unnamed routine", with_line(real, getenv, ""), "API routine 8"},
    };
    for (auto& c : cases) {
        EXPECT_NE(generate(c.text, &message), 0) << c.what;
        EXPECT_NE(message.find(c.says), std::string::npos) << c.what << ": " << message;
    }
}
