/*
 * Answers the process's number from getpid and its thread count from the "Threads:" line of
 * /proc/self/status.
 */
#include "process.h"
#include <stdio.h>
#include <unistd.h>

uint32_t plat_process_id() { return uint32_t(getpid()); }

uint32_t plat_process_thread_count()
{
    FILE* f = fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[128];
    uint32_t n = 0;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "Threads: %u", &n) == 1)
            break;
    fclose(f);
    return n;
}
