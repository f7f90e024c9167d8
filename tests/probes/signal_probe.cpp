// The child of the signal and real-fault tests: it starts the run-time,
// marks its thread as running a main entry (as _kQgmain does) and then
// does what its argument names. Lines on standard output say how far it got.
//   null-write    writes through a null pointer
//   third-fault   the same after two earlier faults (the count set to 2)
//   ud2           runs an undefined instruction
//   divide        divides an integer by zero
//   recursion     recurses until the stack runs out
//   sigint-ignored   SIGINT ignored before start-up, then sent to itself
//   sigint-callback  Ctrl+C reaches console entry 21's callback (answers 1)
//   sigint-held      the same with interrupts held (0x20): only 0x01 is set
//   sigint-zero      the callback answers 0: the process dies by SIGINT
//   sighup-callback  a hang-up reaches console entry 22
//   sigterm-wait     prints "ready" and waits for a SIGTERM from outside,
//                    which entry 15's callback answers by exit code 16
//   fork-sigterm     a forked child sends itself SIGTERM: the child's own
//                    callback ends it with 16; the parent reports and goes on
// Through the run-time's signal-handler chain, as the run-time routes them:
//   chain-sigint          Ctrl+C with no handler of the program's: the
//                         default action ends the run unit (exit code 16)
//   chain-sigint-handler  a handler of 21 that answers 0 takes it: the run goes on
//   chain-sigint-held     interrupts held (0x20): only 0x01 is set
//   chain-sigterm         handlers of 15 at priorities 150 and 200 (both
//                         answer 1) run before the default action ends the
//                         run unit; "ready" is printed before the wait
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include "kernel/thread_data.h"
#include "os/signals.h"
#include "tarnrun/tarnrun.h"

namespace {

std::atomic<int> calls;

void say(const char* text)
{
    printf("%s\n", text);
    fflush(stdout);
}

int answer_one(int signal, int)
{
    calls.fetch_add(1);
    char line[32];
    snprintf(line, sizeof line, "callback %d", signal);
    say(line);
    return 1;
}

int answer_zero(int, int) { return 0; }

// Handlers of the chain: each says which it is and how it answers.
int handler_taking(int signal, int)
{
    calls.fetch_add(1);
    char line[32];
    snprintf(line, sizeof line, "handler %d takes it", signal);
    say(line);
    return 0;
}
int handler_200(int, int)
{
    say("handler 200");
    return 1;
}
int handler_150(int, int)
{
    say("handler 150");
    return 1;
}

void wait_a_while()
{
    for (int i = 0; i < 300; ++i)
        usleep(10000);
}

int term_callback(int signal, int)
{
    char line[32];
    snprintf(line, sizeof line, "callback %d", signal);
    say(line);
    _exit(16);
}

__attribute__((noinline)) int recurse(volatile int* depth)
{
    volatile char pad[512];
    pad[0] = char(*depth);
    *depth = *depth + 1;
    if (*depth < 0)   // never: only the end of the stack stops it
        return 0;
    return recurse(depth) + pad[0];
}

// The faults themselves, out of the undefined-behaviour checker's sight so
// that the processor raises them in the sanitizer build too.
__attribute__((noipa, no_sanitize("undefined"))) void write_null()
{
    *static_cast<volatile int*>(nullptr) = 1;
}

volatile int quotient;
__attribute__((noipa, no_sanitize("undefined"))) void divide_by(int divisor) { quotient = 10 / divisor; }

// Waits for a callback, or for a held interrupt's arrival mark. The signal
// thread takes microseconds, but a loaded machine may not run it for a
// while: the wait is long, and ends as soon as the event has been seen.
void settle()
{
    for (int i = 0; i < 500 && calls.load() == 0 && !(os_interrupt_key_state.load() & 0x01); ++i)
        usleep(10000);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const char* mode = argv[1];
    if (!strcmp(mode, "sigint-ignored"))
        signal(SIGINT, SIG_IGN);
    if (cobinit() != 0)
        return 3;
    rt_thread_area* area = rt_thread_area_current();
    area->main_entry = 1;
    say("started");
    if (!strcmp(mode, "null-write") || !strcmp(mode, "third-fault")) {
        if (mode[0] == 't')
            area->memory_fault_count = 2;
        write_null();
    } else if (!strcmp(mode, "ud2")) {
        __builtin_trap();
    } else if (!strcmp(mode, "divide")) {
        divide_by(0);
    } else if (!strcmp(mode, "recursion")) {
        volatile int depth = 0;
        recurse(&depth);
    } else if (!strncmp(mode, "sigint-", 7) || !strcmp(mode, "sighup-callback")) {
        os_console_routing_on();
        bool hup = mode[3] == 'h';
        os_signal_set_callback(hup ? os_sigabrt : os_sigbreak, !strcmp(mode, "sigint-zero") ? answer_zero : answer_one);
        if (!strcmp(mode, "sigint-held"))
            os_interrupt_key_state.store(os_interrupt_held_break);
        kill(getpid(), hup ? SIGHUP : SIGINT);
        if (!strcmp(mode, "sigint-ignored"))
            usleep(300000);   // nothing is to come: a short look is enough
        else
            settle();
        printf("state %u calls %d\n", os_interrupt_key_state.load(), calls.load());
    } else if (!strcmp(mode, "chain-sigint")) {
        kill(getpid(), SIGINT);
        wait_a_while();
    } else if (!strcmp(mode, "chain-sigint-handler")) {
        if (!cobaddsighandler(1, 21, 200, handler_taking))
            return 4;
        kill(getpid(), SIGINT);
        settle();
    } else if (!strcmp(mode, "chain-sigint-held")) {
        os_interrupt_key_state.store(os_interrupt_held_break);
        kill(getpid(), SIGINT);
        settle();
        printf("state %u\n", os_interrupt_key_state.load());
    } else if (!strcmp(mode, "chain-sigterm")) {
        if (!cobaddsighandler(1, 15, 150, handler_150) || !cobaddsighandler(1, 15, 200, handler_200))
            return 4;
        say("ready");
        wait_a_while();
    } else if (!strcmp(mode, "fork-sigterm")) {
        os_signal_set_callback(os_sigterm, term_callback);
        pid_t child = fork();
        if (child == 0) {
            kill(getpid(), SIGTERM);
            for (int i = 0; i < 300; ++i)
                usleep(10000);
            _exit(99);
        }
        int status = 0;
        waitpid(child, &status, 0);
        printf("child %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        usleep(200000);   // time for a misrouted signal to reach this process
    } else if (!strcmp(mode, "sigterm-wait")) {
        os_signal_set_callback(os_sigterm, term_callback);
        say("ready");
        for (int i = 0; i < 1000; ++i)
            usleep(10000);
    } else {
        return 2;
    }
    say("alive");
    return 0;
}
