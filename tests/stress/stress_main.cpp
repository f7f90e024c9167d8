// The stress run of locks and the run-time's life cycle under many
// threads: `stress_locks [seconds]` (default 60) runs sixteen roles at once
// with a watchdog that ends the run when one of them makes no progress for
// 15 s, then checks that everything is free and settled, prints the counts
// of what was done and exits 0 only with no finding.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <functional>
#include <memory>
#include <thread>
#include <vector>
#include "kernel/monitors.h"
#include "stress.h"

namespace stress {

// Roles test this only between operations, so each finishes the one it has begun before it leaves.
std::atomic<bool> stopping{false};

namespace {

std::atomic<uint64_t> finding_count{0};
std::atomic<uint64_t> counts[count_kinds];

// Indexed by count_kind, so the order must follow that enum. A missing name would leave a null
// pointer for print_counts to pass to %s.
const char* const count_names[count_kinds] = {
    "reads", "nested reads", "writes", "nested in write", "browses", "read to write", "browse to write",
    "write to browse", "browse to read", "write from browse", "releases", "monitors made and destroyed",
    "set and empty monitor words", "condition items", "timed waits", "time-outs", "threads joined",
    "threads detached", "waiting threads killed", "waiters after a kill", "cobinit", "cobtidy",
    "cobthreadtidy", "busy sections", "exit probes",
};

// Must stay above the 10 s that run_probe may wait for one process, because the exit-code role
// counts progress only after each probe.
constexpr int stall_limit_ms = 15000;

} // namespace

void finding(const char* format, ...)
{
    // fetch_add answers the old value, so findings 1 to 20 are printed and later ones only raise
    // the count.
    if (finding_count.fetch_add(1) < 20) {
        va_list args;
        va_start(args, format);
        fprintf(stderr, "stress: finding: ");
        vfprintf(stderr, format, args);
        fprintf(stderr, "\n");
        va_end(args);
    }
}

uint64_t findings() { return finding_count.load(); }

// Relaxed is enough: no other data depends on a count, and main prints them after joining the
// roles.
void count(count_kind kind, uint64_t n) { counts[kind].fetch_add(n, std::memory_order_relaxed); }

void print_counts()
{
    for (int i = 0; i < count_kinds; i++)
        printf("  %-30s %llu\n", count_names[i], (unsigned long long)counts[i].load());
}

uint64_t now_ms()
{
    // The monotonic clock keeps time-outs unaffected by changes to the system time. 12 s and
    // 345678901 ns give 12345.
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000;
}

void nap(int ms) { usleep(useconds_t(ms) * 1000); }

namespace {

struct role_plan {
    const char* name;
    std::function<void(role&, int)> body;
};

// Reports the roles that made no progress for the limit and ends the run:
// a thread stuck in a lock cannot be joined.
void watch(std::vector<std::unique_ptr<role>>& roles, std::atomic<bool>& ended)
{
    // Starting from the present gives every role the full limit to make its first progress.
    std::vector<uint64_t> seen(roles.size()), since(roles.size(), now_ms());
    while (!ended) {
        nap(200);
        uint64_t now = now_ms();
        bool stalled = false;
        for (size_t i = 0; i < roles.size(); i++) {
            uint64_t p = roles[i]->progress.load();
            if (p != seen[i]) {
                seen[i] = p;
                since[i] = now;
            } else if (now - since[i] > stall_limit_ms && roles[i]->step.load() != nullptr) {
                // A null step marks a role that has ended, whose progress rightly stands still.
                // The loop goes on after a report, so all roles stalled in this pass are named.
                fprintf(stderr, "stress: finding: %s made no progress for %d s, at \"%s\"\n", roles[i]->name,
                        stall_limit_ms / 1000, roles[i]->step.load());
                stalled = true;
            }
        }
        if (stalled) {
            print_lock_states();
            // _exit does not flush stdio, so buffered output would be lost without this.
            fflush(stdout);
            _exit(2);
        }
    }
}

} // namespace

} // namespace stress

int main(int argc, char** argv)
{
    using namespace stress;
    // The exit-code role starts this same program with these arguments. The probe must branch off
    // before any lock or role is made.
    if (argc == 4 && strcmp(argv[1], "--exit-probe") == 0)
        return exit_probe(atoi(argv[2]), atoi(argv[3]));
    // atoi answers 0 for text that is not a number, so such an argument ends in the usage message
    // too.
    int seconds = argc > 1 ? atoi(argv[1]) : 60;
    if (seconds <= 0) {
        fprintf(stderr, "usage: %s [seconds] (default 60)\n", argv[0]);
        return 2;
    }
    const uint32_t kinds[shared_lock_count] = {rwlock_reader_priority, rwlock_writer_priority,
                                               rwlock_reader_priority | rwlock_writer_priority,
                                               uint32_t(rwlock_writer_priority) | rt_monitor_unlisted};
    // The locks must exist before any thread starts, since the lock workers use them without a
    // check.
    for (int i = 0; i < shared_lock_count; i++) {
        shared_locks[i].flags = kinds[i];
        rt_monitor_create(&shared_locks[i].lock, kinds[i]);
    }

    std::vector<role_plan> plans;
    for (int i = 0; i < 8; i++)
        plans.push_back({"lock worker", lock_worker});
    plans.push_back({"monitor churn", monitor_churn});
    plans.push_back({"condition producer", condition_producer});
    plans.push_back({"condition consumer", condition_consumer});
    plans.push_back({"thread keeper", thread_keeper});
    plans.push_back({"thread keeper", thread_keeper});
    plans.push_back({"life cycle", life_cycle});
    plans.push_back({"life cycle", life_cycle});
    const char* program = argv[0];
    plans.push_back({"exit codes", [program](role& r, int seed) { exit_codes(r, seed, program); }});

    // A role holds atomics and cannot be moved, so the vector keeps pointers. It is filled before
    // the threads start and not resized while they use it.
    std::vector<std::unique_ptr<role>> roles;
    for (auto& p : plans) {
        roles.push_back(std::make_unique<role>());
        roles.back()->name = p.name;
    }
    std::atomic<bool> ended{false};
    std::thread watchdog(watch, std::ref(roles), std::ref(ended));
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it. It also fixes the seed: the lock
    // workers get 1000 to 1007 and the exit-code role 1015.
    for (size_t i = 0; i < plans.size(); i++)
        threads.emplace_back([&, i] {
            plans[i].body(*roles[i], 1000 + int(i));
            roles[i]->at(nullptr);   // ended: no longer watched
        });
    printf("stress: %zu threads for %d s\n", threads.size(), seconds);
    fflush(stdout);
    for (uint64_t end = now_ms() + uint64_t(seconds) * 1000; now_ms() < end;)
        nap(100);
    // The watchdog keeps running during the joins, so a role that hangs on its way out still ends
    // the run with code 2.
    stopping = true;
    for (auto& t : threads)
        t.join();
    ended = true;
    watchdog.join();

    // These checks need every role joined, and the lock check reads each lock's state, so it comes
    // before the locks are destroyed.
    check_items_settled();
    check_threads_settled();
    check_locks_free("at the end");
    for (auto& g : shared_locks)
        rt_monitor_destroy(&g.lock, 0);
    print_counts();
    printf("stress: %llu findings\n", (unsigned long long)findings());
    return findings() ? 1 : 0;
}
