/* The child of the process-creation tests. With SPAWN_CHILD_REPORT set it
   writes its arguments, current directory, which of descriptors 0-2 are
   open, whether SIGTERM is blocked, SPAWN_CHILD_VALUE and its own process
   id to that file, one item a line, and whether descriptor SPAWN_CHILD_FD is open when that is
   set. Then it raises signal SPAWN_CHILD_SIGNAL when that is set, sleeps
   until killed when SPAWN_CHILD_SLEEP is set, else
   waits SPAWN_CHILD_DELAY_MS milliseconds (when set) and exits with
   SPAWN_CHILD_EXIT (0 when unset). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    // Looked at before the report takes a descriptor of its own.
    const char* handed = getenv("SPAWN_CHILD_FD");
    int handed_open = handed && fcntl(atoi(handed), F_GETFD) >= 0;
    const char* report = getenv("SPAWN_CHILD_REPORT");
    if (report) {
        FILE* out = fopen(report, "w");
        if (!out)
            return 120;
        for (int i = 0; i < argc; ++i)
            fprintf(out, "arg:%s\n", argv[i]);
        char cwd[4096];
        fprintf(out, "cwd:%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
        for (int fd = 0; fd < 3; ++fd)
            fprintf(out, "fd%d:%d\n", fd, fcntl(fd, F_GETFD) >= 0);
        sigset_t mask;
        sigprocmask(SIG_BLOCK, NULL, &mask);
        fprintf(out, "blocked:%d\n", sigismember(&mask, SIGTERM));
        const char* value = getenv("SPAWN_CHILD_VALUE");
        fprintf(out, "value:%s\n", value ? value : "(none)");
        fprintf(out, "pid:%d\n", (int)getpid());
        if (handed)
            fprintf(out, "fd%s:%d\n", handed, handed_open);
        fclose(out);
    }
    const char* signal_number = getenv("SPAWN_CHILD_SIGNAL");
    if (signal_number)
        raise(atoi(signal_number));
    if (getenv("SPAWN_CHILD_SLEEP"))
        for (;;)
            pause();
    const char* delay = getenv("SPAWN_CHILD_DELAY_MS");
    if (delay) {
        long ms = atol(delay);
        struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
        nanosleep(&t, NULL);
    }
    const char* code = getenv("SPAWN_CHILD_EXIT");
    return code ? atoi(code) : 0;
}
