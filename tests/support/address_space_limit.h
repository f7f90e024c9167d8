// Lets the calling process map only a few more MiB than it has now, so
// that the next large allocation fails. For death-test children.
#pragma once
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

inline void limit_address_space()
{
    unsigned long pages = 0;
    if (FILE* f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%lu", &pages) != 1)
            pages = 0;
        fclose(f);
    }
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (4u << 20);
    setrlimit(RLIMIT_AS, &limit);
}
