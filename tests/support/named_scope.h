// Gives a test's named objects a scope of their own (a letter and the
// process number), and on destruction removes whatever a failed test left
// under it and clears the scope again.
#pragma once
#include <dirent.h>
#include <string>
#include <unistd.h>
#include "platform/named_objects.h"

class named_scope {
public:
    explicit named_scope(char letter) : word(letter + std::to_string(getpid())) { plat_named_set_scope(word.c_str()); }
    ~named_scope()
    {
        std::string prefix = "tarnrun-" + std::to_string(geteuid()) + "-" + word + "-";
        if (DIR* d = opendir("/dev/shm")) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name).rfind(prefix, 0) == 0)
                    unlinkat(dirfd(d), e->d_name, 0);
            closedir(d);
        }
        plat_named_set_scope("");
    }
    named_scope(const named_scope&) = delete;
    named_scope& operator=(const named_scope&) = delete;

    const std::string word;
};
