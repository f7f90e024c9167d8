// How many descriptors the process has open now (the entries of
// /proc/self/fd, the walk's own among them): a test compares the count
// before and after to see that nothing was left open.
#pragma once
#include <dirent.h>

inline int open_descriptors()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            n++;
        closedir(d);
    }
    return n;
}
