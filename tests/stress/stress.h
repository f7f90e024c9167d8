// The stress run: what its roles share. Each role is one thread that loops
// until the run ends, counting its progress for the watchdog and its
// operations for the closing report; a broken invariant is a finding.
#pragma once
#include <atomic>
#include <stdint.h>
#include <random>
#include "kernel/rwlock.h"

namespace stress {

// The run ends when this is set; every role leaves its loop soon after.
extern std::atomic<bool> stopping;

// One thread of the run, watched by the watchdog.
struct role {
    const char* name;
    std::atomic<uint64_t> progress{0};
    std::atomic<const char*> step{"starting"};
    void at(const char* what) { step.store(what, std::memory_order_relaxed); }
    void done() { progress.fetch_add(1, std::memory_order_relaxed); }
};

// Reports a broken invariant (the first few in full) and counts it.
void finding(const char* format, ...) __attribute__((format(printf, 1, 2)));
uint64_t findings();

// Operation counts of the closing report.
enum count_kind {
    reads, nested_reads, writes, nested_writes, browses, read_to_write, browse_to_write, write_to_browse,
    browse_to_read, browse_then_write, releases, monitors_made, monitor_words_rechecked,
    items_passed, timed_waits, timeouts, threads_joined, threads_detached, threads_killed, kill_waiters_passed,
    cobinits, cobtidies, cobthreadtidies, busy_sections, exit_probes,
    count_kinds
};
void count(count_kind kind, uint64_t n = 1);
void print_counts();

// A shared lock with the invariants kept beside it: the number of threads
// that hold each mode (outermost holds only), changed only while the mode
// is held, and a pair of words that a writer changes in two steps.
struct guarded_lock {
    rwlock* lock = nullptr;
    uint32_t flags = 0;
    std::atomic<int> writers{0};
    std::atomic<int> readers{0};
    std::atomic<int> browsers{0};
    std::atomic<uint32_t> first{0};
    std::atomic<uint32_t> second{0};
};
constexpr int shared_lock_count = 4;
extern guarded_lock shared_locks[shared_lock_count];

// One operation mixing modes, nesting and conversions on `g`.
void lock_operation(guarded_lock& g, std::mt19937& rng);
// Every shared lock is free: no hold, owner or waiter left.
void check_locks_free(const char* when);
void print_lock_states();

// The roles.
void lock_worker(role& self, int seed);
void monitor_churn(role& self, int seed);
void condition_producer(role& self, int seed);
void condition_consumer(role& self, int seed);
void thread_keeper(role& self, int seed);
void life_cycle(role& self, int seed);
void exit_codes(role& self, int seed, const char* program);

// What the roles leave to be checked once they have all ended.
void check_threads_settled();
void check_items_settled();

// The exit-code probe: the process the exit-code role starts.
int exit_probe(int code, int variant);

uint64_t now_ms();
void nap(int ms);

} // namespace stress
