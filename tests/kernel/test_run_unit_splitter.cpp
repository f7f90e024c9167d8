// The run-unit splitter: blanks and tabs separate, double quotes group and
// are removed, two double quotes inside a quoted part give one.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "kernel/run_unit_splitter.h"
#include "memory/memory.h"

namespace {

std::vector<std::string> split(const char* program, const std::string& text, uint32_t length)
{
    uint32_t count = 12345;
    char** v = rt_run_unit_split(program, text.data(), length, &count);
    EXPECT_NE(v, nullptr);
    if (!v)
        return {};
    std::vector<std::string> out;
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_NE(v[i], nullptr);
        out.push_back(v[i] ? v[i] : "<null>");
    }
    EXPECT_EQ(v[count], nullptr);
    mem_free_core(v, nullptr, 0);
    return out;
}

using args = std::vector<std::string>;

}   // namespace

TEST(RunUnitSplitter, TextsSplitIntoArguments)
{
    struct Case {
        std::string text;
        args expected;   // after the program name
    } cases[] = {
        {"x", {"x"}},
        {" x", {"x"}},
        {"  a b  ", {"a", "b"}},
        {"a\tb\t\tc", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"\"a \"\"b\"\" c\" d", {"a \"b\" c", "d"}},
        {"x\"y z\"w", {"xy zw"}},
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"x\"\"y", {"xy"}},
        {"\"\"\"\"", {"\""}},
        {"\"a\tb\"", {"a\tb"}},
        {"\"open to the end ", {"open to the end "}},
        {"\"", {""}},
        {"", {}},
        {" \t ", {}},
        {"a\nb", {"a\nb"}},
    };
    for (const Case& c : cases) {
        args want = c.expected;
        want.insert(want.begin(), "prog");
        EXPECT_EQ(split("prog", c.text, uint32_t(c.text.size())), want) << c.text;
    }
}

TEST(RunUnitSplitter, LengthNulAndProgramBoundTheVector)
{
    std::string text = "one two three";
    // The length ends the text; so does a NUL before it.
    EXPECT_EQ(split("p", text, 5), (args{"p", "one", "t"}));
    EXPECT_EQ(split("p", std::string("ab\0cd", 5), 5), (args{"p", "ab"}));
    // Without a program the vector starts at the first argument.
    EXPECT_EQ(split(nullptr, text, uint32_t(text.size())), (args{"one", "two", "three"}));
    EXPECT_EQ(split(nullptr, "", 0), args{});
    // A null text gives the program alone.
    uint32_t count = 9;
    char** v = rt_run_unit_split("p", nullptr, 40, &count);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(v[0], "p");
    EXPECT_EQ(v[1], nullptr);
    mem_free_core(v, nullptr, 0);
    // A long text: every argument is whole and the strings stay in the block.
    std::string longer;
    args want{"p"};
    for (int i = 0; i < 300; ++i) {
        std::string word(size_t(i % 7 + 1), char('a' + i % 26));
        longer += (i % 3 ? " " : "\t\"") + word + (i % 3 ? "" : "\"\"\"");
        want.push_back(i % 3 ? word : word + "\"");
    }
    EXPECT_EQ(split("p", longer, uint32_t(longer.size())), want);
}
