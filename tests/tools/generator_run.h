// Running a generator of tools/ on a data text of the test's own, in a
// scratch directory that is removed afterwards.
#pragma once
#include <stdio.h>
#include <stdlib.h>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include <gtest/gtest.h>
#include <sys/wait.h>

inline std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes each of `inputs` (file name, text) into the scratch directory and
// runs tools/`script` on them in that order, followed by the output files
// named in `outputs` (space-separated, in the scratch directory). Answers the
// exit status and the tool's message.
inline int run_tool(const std::string& script, const std::vector<std::pair<std::string, std::string>>& inputs,
                    const std::string& outputs, std::string* message)
{
    char dir[] = "/tmp/tarnrun-generator-XXXXXX";
    if (!mkdtemp(dir))
        return -1;
    const std::string at = std::string(dir) + "/";
    std::string cmd = "python3 " TARNRUN_SOURCE_DIR "/tools/" + script;
    for (const auto& [name, text] : inputs) {
        std::ofstream(at + name) << text;
        cmd += " " + at + name;
    }
    std::istringstream names(outputs);
    for (std::string name; names >> name;)
        cmd += " " + at + name;
    cmd += " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[512];
    message->clear();
    while (p && fgets(buf, sizeof buf, p))
        *message += buf;
    int status = p ? pclose(p) : -1;
    std::string cleanup = "rm -rf " + std::string(dir);
    if (system(cleanup.c_str()) != 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes `text` as the data file `input` and runs tools/`script` on it with
// the output files named in `outputs`.
inline int run_generator(const std::string& script, const std::string& input, const std::string& text,
                         const std::string& outputs, std::string* message)
{
    return run_tool(script, {{input, text}}, outputs, message);
}

// The text with its first `line` replaced (a failed expectation when the
// line is not there).
inline std::string with_line(std::string text, const std::string& line, const std::string& replacement)
{
    size_t at = text.find(line);
    EXPECT_NE(at, std::string::npos) << line;
    if (at != std::string::npos)
        text.replace(at, line.size(), replacement);
    return text;
}
