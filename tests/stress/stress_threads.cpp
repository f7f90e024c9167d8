// Thread roles: a producer and a consumer passing numbered items through a
// small queue with condition waits (with and without deadlines), and
// threads that start, join, detach and kill threads the run-time starts.
#include <deque>
#include <functional>
#include <string.h>
#include "kernel/monitors.h"
#include "os/condition_variables.h"
#include "os/thread_records.h"
#include "platform/clock.h"
#include "stress.h"

namespace stress {

namespace {

// The queue between producer and consumer. The last item is `end_item`.
constexpr uint32_t end_item = 0xFFFFFFFFu;
constexpr size_t queue_size = 8;
plat_lock queue_lock = PLAT_LOCK_INIT;
os_cond not_empty, not_full;
std::deque<uint32_t> queue;
std::atomic<uint64_t> produced{0}, consumed{0};
std::atomic<bool> consumer_done{false};
std::atomic<bool> conditions_made{false};

void make_conditions()
{
    plat_lock_enter(&queue_lock);
    if (!conditions_made) {
        os_cond_init(&not_empty);
        os_cond_init(&not_full);
        conditions_made = true;
    }
    plat_lock_leave(&queue_lock);
}

// One wait, with a deadline of a few milliseconds or without one.
void wait_on(os_cond* cv, std::mt19937& rng)
{
    if (rng() % 2) {
        uint64_t deadline = plat_tick_ms() + rng() % 4;
        if (os_cond_timed_wait(cv, &queue_lock, 0, &deadline) == os_cond_timed_out)
            count(timeouts);
        count(timed_waits);
    } else {
        os_cond_timed_wait(cv, &queue_lock, 0, nullptr);
    }
}

void put(uint32_t item, std::mt19937& rng)
{
    plat_lock_enter(&queue_lock);
    while (queue.size() >= queue_size)
        wait_on(&not_full, rng);
    queue.push_back(item);
    if (rng() % 4 == 0)
        os_cond_wake_all(&not_empty);
    else
        os_cond_wake_one(&not_empty);
    plat_lock_leave(&queue_lock);
}

} // namespace

void condition_producer(role& self, int seed)
{
    std::mt19937 rng(seed);
    make_conditions();
    uint32_t next = 0;
    while (!stopping) {
        self.at("put");
        put(next++, rng);
        produced++;
        if (rng() % 64 == 0)
            nap(1);
        self.done();
    }
    self.at("put the end");
    put(end_item, rng);
}

void condition_consumer(role& self, int seed)
{
    std::mt19937 rng(seed);
    make_conditions();
    uint32_t expected = 0;
    for (;;) {
        self.at("take");
        plat_lock_enter(&queue_lock);
        while (queue.empty())
            wait_on(&not_empty, rng);
        uint32_t item = queue.front();
        queue.pop_front();
        os_cond_wake_one(&not_full);
        plat_lock_leave(&queue_lock);
        if (item == end_item)
            break;
        if (item != expected)
            finding("condition queue: item %u where %u was due", item, expected);
        expected = item + 1;
        consumed++;
        count(items_passed);
        self.done();
    }
    consumer_done = true;
}

void check_items_settled()
{
    if (!consumer_done)
        finding("the consumer did not see the last item");
    if (produced != consumed)
        finding("items lost: %llu produced, %llu consumed", (unsigned long long)produced.load(),
                (unsigned long long)consumed.load());
}

namespace {

std::atomic<uint64_t> detached_started{0}, detached_ended{0};

struct start_order {
    uint32_t code;
    int seed;
};

// A thread the run-time starts: a few lock operations, then its code.
int worker_thread(void* p)
{
    auto* order = static_cast<start_order*>(p);
    std::mt19937 rng(order->seed);
    for (int i = 0; i < 3; i++)
        lock_operation(shared_locks[rng() % shared_lock_count], rng);
    return int(order->code);
}

int detached_thread(void* p)
{
    worker_thread(p);
    delete static_cast<start_order*>(p);
    detached_ended++;
    return 0;
}

bool eventually(const std::function<bool()>& pred, int ms)
{
    uint64_t end = now_ms() + uint64_t(ms);
    while (!pred()) {
        if (now_ms() > end)
            return false;
        nap(1);
    }
    return true;
}

uint32_t waiting_on(rwlock* l)
{
    rwlock_state s;
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    memcpy(&s, &l->state, sizeof s);
    return s.waiting_readers + s.waiting_writers;
}

// Four threads joined for their codes; one detached.
void start_and_join(role& self, std::mt19937& rng)
{
    self.at("start and join");
    constexpr int batch = 4;
    start_order orders[batch];
    os_thread_record* records[batch] = {};
    for (int i = 0; i < batch; i++) {
        orders[i] = {uint32_t(rng() % 60000), int(rng())};
        if (os_thread_start(&records[i], worker_thread, &orders[i], 0) != os_thread_ok)
            finding("a thread did not start");
    }
    for (int i = 0; i < batch; i++) {
        uint32_t code = 0;
        if (records[i] && os_thread_join(records[i], &code) != os_thread_ok)
            finding("a thread could not be joined");
        else if (records[i] && code != orders[i].code)
            finding("a thread's exit code was lost: %u for %u", code, orders[i].code);
        count(threads_joined);
    }
    self.at("start detached");
    auto* order = new start_order{0, int(rng())};
    os_thread_record* record = nullptr;
    if (os_thread_start(&record, detached_thread, order, 0) != os_thread_ok) {
        delete order;
        finding("a detached thread did not start");
        return;
    }
    detached_started++;
    if (os_thread_tidy(&record) != os_thread_ok)
        finding("a running thread could not be detached");
    count(threads_detached);
}

// A thread killed while it waits for a monitor leaves it usable: the next
// waiter gets it when the hold ends.
void kill_a_waiter(role& self, std::mt19937& rng, rwlock* monitor)
{
    self.at("kill a waiter");
    rwlock_write(monitor);
    static int (*const waits[])(void*) = {
        [](void* m) { rwlock_read(static_cast<rwlock*>(m)); return 0; },
        [](void* m) { rwlock_write(static_cast<rwlock*>(m)); return 0; },
        [](void* m) { rwlock_browse(static_cast<rwlock*>(m)); return 0; },
    };
    os_thread_record* victim = nullptr;
    if (os_thread_start(&victim, waits[rng() % 3], monitor, 0) != os_thread_ok) {
        rwlock_unwrite(monitor);
        finding("a victim thread did not start");
        return;
    }
    if (!eventually([&] { return waiting_on(monitor) == 1; }, 5000))
        finding("the victim never waited");
    if (os_thread_kill(victim) != os_thread_ok)
        finding("the victim could not be killed");
    if (!eventually([&] { return waiting_on(monitor) == 0; }, 5000))
        finding("a killed waiter is still counted waiting");
    count(threads_killed);
    self.at("after a kill");
    os_thread_record* next = nullptr;
    static start_order none{5, 0};
    auto take = [](void* m) {
        rwlock_write(static_cast<rwlock*>(m));
        rwlock_unwrite(static_cast<rwlock*>(m));
        return int(none.code);
    };
    if (os_thread_start(&next, take, monitor, 0) != os_thread_ok) {
        rwlock_unwrite(monitor);
        finding("a waiter thread did not start");
        return;
    }
    eventually([&] { return waiting_on(monitor) == 1; }, 5000);
    rwlock_unwrite(monitor);
    uint32_t code = 0;
    if (os_thread_join(next, &code) != os_thread_ok || code != none.code)
        finding("the waiter after a kill did not get the monitor");
    count(kill_waiters_passed);
}

} // namespace

void thread_keeper(role& self, int seed)
{
    std::mt19937 rng(seed);
    rwlock* monitor = nullptr;
    rt_monitor_create(&monitor, uint32_t(rwlock_writer_priority) | rt_monitor_unlisted);
    while (!stopping) {
        if (rng() % 4 == 0)
            kill_a_waiter(self, rng, monitor);
        else
            start_and_join(self, rng);
        self.done();
    }
    rt_monitor_destroy(&monitor, 0);
}

void check_threads_settled()
{
    if (!eventually([] { return detached_ended == detached_started; }, 10000))
        finding("detached threads did not end: %llu started, %llu ended",
                (unsigned long long)detached_started.load(), (unsigned long long)detached_ended.load());
}

} // namespace stress
