// Life-cycle roles: host threads that start and tidy the run-time and
// tidy themselves while every other role runs, and a role that starts
// processes in which several threads tidy while one calls cobexit, and
// checks that each ends with the code it was given and reports nothing.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>
#include "kernel/busy.h"
#include "kernel/run_time_start.h"
#include "kernel/run_unit_stop.h"
#include "os/thread_records.h"
#include "stress.h"

extern char** environ;

namespace stress {

void life_cycle(role& self, int seed)
{
    std::mt19937 rng(seed);
    while (!stopping) {
        int rc = 0;
        switch (rng() % 6) {
        case 0:
        case 1:
            self.at("cobinit");
            rc = cobinit();
            count(cobinits);
            break;
        case 2:
            self.at("cobtidy");
            rc = cobtidy();
            count(cobtidies);
            break;
        case 3:
            self.at("cobthreadtidy");
            rc = cobthreadtidy();
            count(cobthreadtidies);
            break;
        case 4:
            self.at("busy section");
            rt_busy_enter();
            if (rng() % 4 == 0)
                nap(1);
            rt_busy_leave();
            count(busy_sections);
            break;
        default:
            self.at("cobinit and cobtidy");
            rc = cobinit() | cobtidy();
            count(cobinits);
            count(cobtidies);
            break;
        }
        if (rc != 0)
            finding("a life-cycle call answered %d", rc);
        self.done();
    }
}

namespace {

enum { exit_main, exit_host_thread, exit_run_time_thread, exit_variants };

std::string read_file(const char* path)
{
    std::string text;
    if (FILE* f = fopen(path, "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        fclose(f);
    }
    return text;
}

// Starts the probe with its standard error in `log`; answers its wait
// status, or -1 when it had to be killed after 10 s.
int run_probe(const char* program, int code, int variant, const char* log)
{
    std::string code_text = std::to_string(code), variant_text = std::to_string(variant);
    char* argv[] = {const_cast<char*>(program), const_cast<char*>("--exit-probe"), code_text.data(),
                    variant_text.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -2;
    uint64_t give_up = now_ms() + 10000;
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return status;
        if (now_ms() > give_up) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        nap(2);
    }
}

} // namespace

void exit_codes(role& self, int seed, const char* program)
{
    std::mt19937 rng(seed);
    std::string log = "/tmp/tarnrun_stress_" + std::to_string(getpid()) + ".log";
    const char* names[] = {"main", "host", "run-time"};
    while (!stopping) {
        int code = 1 + int(rng() % 120);
        int variant = int(rng() % exit_variants);
        self.at("exit probe");
        int status = run_probe(program, code, variant, log.c_str());
        std::string said = read_file(log.c_str());
        if (status == -1)
            finding("cobexit(%d) from the %s thread hung", code, names[variant]);
        else if (status == -2)
            finding("the exit probe did not start");
        else if (!WIFEXITED(status) || WEXITSTATUS(status) != code)
            finding("cobexit(%d) from the %s thread ended the process with %s %d", code, names[variant],
                    WIFEXITED(status) ? "code" : "signal", WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
        if (!said.empty())
            finding("cobexit(%d) from the %s thread reported: %.300s", code, names[variant], said.c_str());
        count(exit_probes);
        self.done();
    }
    unlink(log.c_str());
}

namespace {

int probe_code;
std::atomic<bool> probe_go{false};

void wait_for_go()
{
    while (!probe_go)
        sched_yield();
}

[[noreturn]] void probe_exit()
{
    wait_for_go();
    cobexit(probe_code);
    _exit(125);   // cobexit returned
}

} // namespace

// Three host threads call cobtidy while one thread, of the given kind,
// calls cobexit: the process must end with that code.
int exit_probe(int code, int variant)
{
    probe_code = code;
    cobinit();
    std::vector<std::thread> tidiers;
    for (int i = 0; i < 3; i++)
        tidiers.emplace_back([] {
            wait_for_go();
            cobtidy();
        });
    std::thread host;
    os_thread_record* started = nullptr;
    if (variant == exit_host_thread)
        host = std::thread(probe_exit);
    else if (variant == exit_run_time_thread)
        os_thread_start(&started, [](void*) -> int { probe_exit(); }, nullptr, 0);
    probe_go = true;
    if (variant == exit_main)
        probe_exit();
    for (auto& t : tidiers)
        t.join();
    for (;;)
        pause();   // cobexit ends the process
}

} // namespace stress
