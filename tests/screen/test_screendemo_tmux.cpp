// SCREENDEMO on a real terminal: run by the launcher in a detached 80 × 25
// tmux session, given "x" and the Up arrow by send-keys, and read back with
// capture-pane. After it ends, the terminal is in cooked mode again with
// the cursor shown.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>
#include "support/command_output.h"
#include "support/temp_directory.h"

namespace {

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The parameters of the last SGR sequence before `at` in the line.
std::string sgr_before(const std::string& line, size_t at)
{
    size_t start = line.rfind("\033[", at);
    if (start == std::string::npos)
        return "";
    size_t end = line.find('m', start);
    return end == std::string::npos || end > at ? "" : line.substr(start + 2, end - start - 2);
}

bool has_parameter(const std::string& parameters, const std::string& wanted)
{
    std::istringstream in(parameters);
    for (std::string p; std::getline(in, p, ';');)
        if (p == wanted)
            return true;
    return false;
}

class ScreenDemoInTmux : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!command_run("command -v tmux").exited() || command_run("command -v tmux").code() != 0)
            GTEST_SKIP() << "tmux is not installed (./dev installs it)";
        socket = "tarnrun-demo-" + std::to_string(getpid());
    }
    void TearDown() override
    {
        if (!socket.empty())
            tmux("kill-server");
    }
    command_output tmux(const std::string& arguments) { return command_run("tmux -L " + socket + " " + arguments); }
    // Polls the pane (plain text) until it holds `part`; the last capture.
    std::string wait_for(const std::string& part)
    {
        std::string text;
        for (int i = 0; i < 100; ++i) {
            text = tmux("capture-pane -p -t demo").text;
            if (text.find(part) != std::string::npos)
                break;
            usleep(100000);
        }
        return text;
    }

    std::string socket;
    temp_directory dir;
};

}  // namespace

TEST_F(ScreenDemoInTmux, PaintsHelloInRedReadsKeysAndGivesTheTerminalBack)
{
    std::string after = dir.at("after");
    std::string script = "COBPATH=" + shell_word(TARNRUN_EXAMPLE_PROGRAMS) + " " + shell_word(TARNRUN_RULAUNCH) +
                         " SCREENDEMO; stty -a > " + shell_word(after) + "; touch " + shell_word(after + ".done") +
                         "; sleep 60";
    ASSERT_EQ(tmux("new-session -d -s demo -x 80 -y 25 " + shell_word("sh -c " + shell_word(script))).code(), 0);
    ASSERT_NE(wait_for("HELLO").find("HELLO"), std::string::npos);
    ASSERT_EQ(tmux("send-keys -t demo x").code(), 0);
    ASSERT_EQ(tmux("send-keys -t demo Up").code(), 0);
    std::string plain = wait_for("SCAN 48");

    auto rows = lines_of(plain);
    ASSERT_GE(rows.size(), 9u) << plain;
    EXPECT_EQ(rows[2].find("HELLO"), 5u) << rows[2];
    EXPECT_NE(plain.find("KEY 78 x"), std::string::npos) << plain;
    EXPECT_NE(plain.find("KEY 00"), std::string::npos) << plain;
    EXPECT_NE(plain.find("SCAN 48"), std::string::npos) << plain;
    // The order: "x", then the 0 and the scan code of Up.
    EXPECT_LT(plain.find("KEY 78 x"), plain.find("KEY 00"));
    EXPECT_LT(plain.find("KEY 00"), plain.find("SCAN 48"));

    auto coloured = lines_of(tmux("capture-pane -p -e -t demo").text);
    ASSERT_GE(coloured.size(), 3u);
    size_t at = coloured[2].find("HELLO");
    ASSERT_NE(at, std::string::npos) << coloured[2];
    // Red on black: the red foreground (normal or bright) and no other
    // foreground or background but black.
    std::string sgr = sgr_before(coloured[2], at);
    EXPECT_TRUE(has_parameter(sgr, "31") || has_parameter(sgr, "91")) << "SGR before HELLO: " << sgr;
    for (const char* other : {"32", "33", "34", "35", "36", "37", "97", "41", "47", "107", "7"})
        EXPECT_FALSE(has_parameter(sgr, other)) << "SGR before HELLO: " << sgr;

    ASSERT_EQ(tmux("send-keys -t demo q").code(), 0);
    for (int i = 0; i < 100 && access((after + ".done").c_str(), F_OK) != 0; ++i)
        usleep(100000);
    std::string modes = dir.read("after");
    ASSERT_FALSE(modes.empty()) << "the shell did not get the terminal back";
    EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
    EXPECT_NE(modes.find(" echo"), std::string::npos) << modes;
    EXPECT_EQ(tmux("display-message -p -t demo '#{cursor_flag}'").text, "1\n");
}
