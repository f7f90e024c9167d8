// The process's argument vector: its words kept as the process got them,
// and the switch string of a second word that begins with "(".
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "os/command_vector.h"

namespace {

struct split_case {
    std::vector<std::string> arguments;
    std::vector<std::string> vector;
    const char* switches;   // null: none
    int error;
};

std::string block_of(const std::vector<std::string>& arguments)
{
    std::string block;
    for (auto& a : arguments)
        block += a + '\0';
    return block;
}

} // namespace

TEST(CommandVector, SwitchStringsLeaveTheVector)
{
    split_case cases[] = {
        {{"prog", "(sw1", "sw2)", "a", "b c"}, {"prog", "a", "b c"}, "sw1 sw2", 0},
        {{"prog", "(+A)", "PROG"}, {"prog", "PROG"}, "+A", 0},
        {{"prog", "(+A", "PROG"}, {}, nullptr, 155},
        {{"prog", "(", "+A", ")", "x"}, {"prog", "x"}, "+A", 0},
        {{"prog", "()"}, {"prog"}, "", 0},
        {{"prog", "a", "(+A)"}, {"prog", "a", "(+A)"}, nullptr, 0},   // only the second word opens one
        {{"prog", "(+A)", "  lead"}, {"prog", "lead"}, "+A", 0},      // the new second word's blanks go
        {{"prog", "  x", "y"}, {"prog", "x", "y"}, nullptr, 0},
        {{"prog", "a \"quoted\" word"}, {"prog", "a \"quoted\" word"}, nullptr, 0},
        {{"prog"}, {"prog"}, nullptr, 0},
        {{}, {}, nullptr, 0},
    };
    for (auto& c : cases) {
        std::string block = block_of(c.arguments);
        SCOPED_TRACE(block);
        os_cmdline_split_result r = os_cmdline_split(block.data(), uint32_t(block.size()));
        EXPECT_EQ(r.error, c.error);
        if (c.error) {
            EXPECT_EQ(r.vector, nullptr);
            continue;
        }
        ASSERT_NE(r.vector, nullptr);
        std::vector<std::string> got;
        for (int i = 0; i < r.count; ++i)
            got.push_back(r.vector[i]);
        EXPECT_EQ(got, c.vector);
        EXPECT_EQ(r.vector[r.count], nullptr);
        if (c.switches) {
            ASSERT_NE(r.switches, nullptr);
            EXPECT_STREQ(r.switches, c.switches);
        } else {
            EXPECT_EQ(r.switches, nullptr);
        }
        os_cmdline_split_free(r.vector);
    }
}

TEST(CommandVector, ABlockWithoutItsLastNulKeepsItsLastWord)
{
    const char block[] = {'p', 0, 'a', 'b'};
    os_cmdline_split_result r = os_cmdline_split(block, sizeof block);
    ASSERT_EQ(r.count, 2);
    EXPECT_STREQ(r.vector[1], "ab");
    os_cmdline_split_free(r.vector);
}

TEST(CommandVector, TheProcessVectorIsThisProcesssArguments)
{
    int count = -1;
    char** v = os_cmdline_vector(&count);
    ASSERT_NE(v, nullptr);
    ASSERT_GE(count, 1);
    EXPECT_NE(std::string(v[0]).find("test_os"), std::string::npos);
    EXPECT_EQ(v[count], nullptr);
    EXPECT_EQ(os_cmdline_vector(nullptr), v) << "made once";
    os_cmdline_vector_free();
    char** again = os_cmdline_vector(&count);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(std::string(again[0]).find("test_os"), std::string::npos);
}
