/* The child of the process-creation tests. With SPAWN_CHILD_REPORT set it
   writes its arguments, current directory, which of descriptors 0-2 are
   open, whether SIGTERM is blocked and SPAWN_CHILD_VALUE to that file, one
   item a line. Then it sleeps until killed when SPAWN_CHILD_SLEEP is set,
   else exits with SPAWN_CHILD_EXIT (0 when unset). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv)
{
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
        fclose(out);
    }
    if (getenv("SPAWN_CHILD_SLEEP"))
        for (;;)
            pause();
    const char* code = getenv("SPAWN_CHILD_EXIT");
    return code ? atoi(code) : 0;
}
