// Runs a body in a forked child and answers how the child ended, so that a
// child that hangs fails the test instead of hanging it: one that has not
// ended in time is killed and answers forked_hung.
#pragma once
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

enum : int {
    forked_hung = -1,         // killed when the time was up
    forked_signalled = -2,    // ended by a signal of its own
    forked_not_started = -3,  // fork() failed
};

// The body answers the child's exit code, or ends the process itself.
template <class Body>
int run_forked(Body body, int ms = 5000)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0)
        return forked_not_started;
    if (pid == 0)
        _exit(body());
    int status = 0;
    for (int waited = 0; waited < ms; waited++) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : forked_signalled;
        usleep(1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return forked_hung;
}
