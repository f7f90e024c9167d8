// The header check finds every exported cob* and CBL_* name the host header
// leaves out, and every such name it declares that the library does not
// export by name.
#include <gtest/gtest.h>
#include <string>
#include "tools/generator_run.h"

namespace {

const char* const table =
    "cobinit        -     name     func\n"
    "cobgetenv      -     name     func\n"
    "CBL_MEMCK      -     name     func\n"
    "cobdata_word   -     name     data\n"
    "cob_text_to_cstr 723 ordinal  func\n"   // ordinal only: no host calls it by name
    "kQ_directory_to_internal - name func\n";  // exported, but not a cob* or CBL_* name

// Runs the check on the table above and the header text; answers its exit
// status and its message.
int check(const std::string& header, std::string* message)
{
    return run_tool("check_header_exports.py", {{"exports.tsv", table}, {"tarnrun.h", header}}, "", message);
}

const std::string complete = "int cobinit(void);\n"
                             "char* cobgetenv(const char* name);\n"
                             "int CBL_MEMCK(void* const* address, unsigned char* length);\n"
                             "extern unsigned cobdata_word;\n";

std::string without(std::string text, const std::string& line, const std::string& with = "")
{
    size_t at = text.find(line);
    if (at != std::string::npos)
        text.replace(at, line.size(), with);
    return text;
}

} // namespace

TEST(HeaderCheck, AcceptsACompleteHeader)
{
    std::string message;
    EXPECT_EQ(check(complete, &message), 0) << message;
    EXPECT_EQ(check("/* the names */\n" + complete + "// cobinit( again\n", &message), 0) << message;
}

TEST(HeaderCheck, NamesWhatIsMissingOrNotExported)
{
    struct {
        const char* what;
        std::string header;
        const char* says;
    } cases[] = {
        {"a routine left out", without(complete, "int cobinit(void);\n"), "cobinit"},
        {"a routine named only in a comment", without(complete, "int cobinit(void);\n", "// int cobinit(void);\n"),
         "cobinit"},
        {"a routine in a block comment", without(complete, "int CBL_MEMCK", "/* int CBL_MEMCK */ int CBL_MEMCX"),
         "CBL_MEMCK"},
        {"a data item left out", without(complete, "extern unsigned cobdata_word;\n"), "cobdata_word"},
        {"a data item named as a routine", without(complete, "cobdata_word;", "cobdata_word(void);"),
         "cobdata_word"},
        {"a name the library does not export by name", complete + "int cob_text_to_cstr(const char*, int, char*);\n",
         "not exported by name:\n  cob_text_to_cstr"},
        {"a misspelt name", without(complete, "cobgetenv(", "cobgetenvv("), "cobgetenvv"},
    };
    for (auto& c : cases) {
        std::string message;
        EXPECT_NE(check(c.header, &message), 0) << c.what;
        EXPECT_NE(message.find(c.says), std::string::npos) << c.what << ": " << message;
    }
}
