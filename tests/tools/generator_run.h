// Running a generator of tools/ on a data text of the test's own, in a
// scratch directory that is removed afterwards.
#pragma once
#include <stdio.h>
#include <stdlib.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

inline std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes `text` as the data file `input` and runs tools/`script` on it with
// the output files named in `outputs` (space-separated, in the scratch
// directory). Answers the exit status and the generator's message.
inline int run_generator(const std::string& script, const std::string& input, const std::string& text,
                         const std::string& outputs, std::string* message)
{
    char dir[] = "/tmp/tarnrun-generator-XXXXXX";
    if (!mkdtemp(dir))
        return -1;
    const std::string at = std::string(dir) + "/";
    std::ofstream(at + input) << text;
    std::string cmd = "python3 " TARNRUN_SOURCE_DIR "/tools/" + script + " " + at + input;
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
