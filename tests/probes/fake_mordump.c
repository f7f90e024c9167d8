/* The fake dump helper of the core-dump tests, run as "mordump". It writes
 * to the file FAKE_MORDUMP_LOG names: each argument on a line, then
 * "file:" with the mode of the -f file ("none" when it does not exist),
 * then "pid:" and its process id. Then, as FAKE_MORDUMP_EVENTS says, sets
 * the second event ('i') or the first ('e'; 'E' sets it and waits to be
 * killed), and exits with the code FAKE_MORDUMP_EXIT gives (0 without). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int option(int argc, char** argv, const char* name)
{
    for (int i = 1; i + 1 < argc; i++)
        if (strcmp(argv[i], name) == 0)
            return i + 1;
    return 0;
}

static void set_event(int argc, char** argv, const char* name)
{
    int at = option(argc, argv, name);
    if (!at)
        return;
    uint64_t one = 1;
    if (write(atoi(argv[at]), &one, sizeof one) != sizeof one)
        _exit(124);
}

int main(int argc, char** argv)
{
    const char* log = getenv("FAKE_MORDUMP_LOG");
    if (log) {
        char part[4096];
        snprintf(part, sizeof part, "%s.part", log);
        FILE* out = fopen(part, "w");
        if (!out)
            return 120;
        for (int i = 0; i < argc; i++)
            fprintf(out, "%s\n", argv[i]);
        int at = option(argc, argv, "-f");
        struct stat st;
        if (at && lstat(argv[at], &st) == 0)
            fprintf(out, "file:%s:%03o\n", S_ISREG(st.st_mode) ? "regular" : "other", (unsigned)(st.st_mode & 0777));
        else
            fprintf(out, "file:none\n");
        fprintf(out, "pid:%d\n", (int)getpid());
        fclose(out);
        rename(part, log);
    }
    const char* events = getenv("FAKE_MORDUMP_EVENTS");
    if (events && strchr(events, 'i'))
        set_event(argc, argv, "-i");
    if (events && (strchr(events, 'e') || strchr(events, 'E')))
        set_event(argc, argv, "-e");
    if (events && strchr(events, 'E'))
        for (;;)
            pause();
    const char* code = getenv("FAKE_MORDUMP_EXIT");
    return code ? atoi(code) : 0;
}
