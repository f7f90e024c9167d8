// Runs a shell command line for a test and keeps what it wrote (standard
// output and standard error together) and how it ended.
#pragma once
#include <stdio.h>
#include <sys/wait.h>
#include <string>

struct command_output {
    int status = -1;     // as wait gives it
    std::string text;
    bool exited() const { return WIFEXITED(status); }
    int code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
    bool has(const std::string& part) const { return text.find(part) != std::string::npos; }
};

inline command_output command_run(const std::string& command)
{
    command_output r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        r.text.append(buffer, n);
    r.status = pclose(p);
    return r;
}

// A word for the shell, in single quotes.
inline std::string shell_word(const std::string& word)
{
    std::string out = "'";
    for (char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}
