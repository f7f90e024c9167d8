// Directories that a private socket directory must not be: each row makes
// one at `dir` (a path under the test's own `base` directory).
#pragma once
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>

struct unsafe_directory {
    const char* label;
    void (*prepare)(const std::string& dir, const std::string& base);
};

inline const unsafe_directory unsafe_directories[] = {
    {"mode 0777", [](const std::string& d, const std::string&) {
         mkdir(d.c_str(), 0700);
         chmod(d.c_str(), 0777);
     }},
    {"mode 0750", [](const std::string& d, const std::string&) {
         mkdir(d.c_str(), 0700);
         chmod(d.c_str(), 0750);
     }},
    {"a symbolic link to a private directory", [](const std::string& d, const std::string& base) {
         std::string real = base + "/real";
         mkdir(real.c_str(), 0700);
         symlink(real.c_str(), d.c_str());
     }},
    {"a plain file", [](const std::string& d, const std::string&) {
         FILE* f = fopen(d.c_str(), "w");
         if (f)
             fclose(f);
     }},
};
