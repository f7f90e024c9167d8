#include "sync_objects.h"
#include <new>
#include "clock.h"
#include "cond.h"
#include "thread.h"
#include <climits>
#include <errno.h>
#include <time.h>

namespace {

// A wait's end on the monotonic clock; `limited` false waits without one.
struct deadline {
    bool limited;
    uint64_t at;
};

deadline deadline_after(int64_t timeout_ms)
{
    if (timeout_ms < 0)
        return {false, 0};
    return {true, plat_tick_ms() + uint64_t(timeout_ms)};
}

// Sleeps on a sequence word while it still reads `seen`. The futex is not
// private, so the word may lie in memory shared between processes; a kill
// of the waiting thread advances the word, which other waiters take as a
// spurious wake-up. Answers 0 woken, 1 when the deadline has passed, -1.
int sleep_on(uint32_t* word, uint32_t seen, deadline d)
{
    int64_t left = -1;
    if (d.limited) {
        uint64_t now = plat_tick_ms();
        if (now >= d.at)
            return 1;
        left = int64_t(d.at - now);
    }
    plat_thread_wait_begin(word);
    plat_thread_kill_check();
    int rc = plat_futex_wait(word, seen, left);
    plat_thread_wait_end();
    return rc < 0 ? -1 : 0;   // a time-out is seen by the next round's deadline check
}

uint32_t load(const uint32_t* word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }

bool swap_if(uint32_t* word, uint32_t* expected, uint32_t desired)
{
    return __atomic_compare_exchange_n(word, expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

void advance_and_wake(uint32_t* sequence)
{
    __atomic_add_fetch(sequence, 1, __ATOMIC_ACQ_REL);
    plat_futex_wake(sequence, INT_MAX);
}

plat_sync_result from_sleep(int rc) { return rc > 0 ? plat_sync_timeout : plat_sync_failed; }

} // namespace

// --- events ------------------------------------------------------------------

void plat_event_init(plat_event* event, bool manual_reset, bool initially_set)
{
    event->manual_reset = manual_reset ? 1 : 0;
    event->reserved = 0;
    __atomic_store_n(&event->sequence, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&event->state, initially_set ? 1u : 0u, __ATOMIC_RELEASE);
}

void plat_event_set(plat_event* event)
{
    uint32_t s = load(&event->state);
    while (!swap_if(&event->state, &s, (s + 2) | 1))
        ;
    advance_and_wake(&event->sequence);
}

void plat_event_reset(plat_event* event) { __atomic_and_fetch(&event->state, ~1u, __ATOMIC_ACQ_REL); }

bool plat_event_is_set(const plat_event* event) { return (load(&event->state) & 1) != 0; }

plat_sync_result plat_event_wait(plat_event* event, int64_t timeout_ms)
{
    deadline d = deadline_after(timeout_ms);
    bool manual = event->manual_reset != 0;
    uint32_t first = load(&event->state);
    for (;;) {
        // The sequence is read before the state: a set between the two
        // reads changes the sequence and the sleep returns at once.
        uint32_t seen = load(&event->sequence);
        uint32_t s = load(&event->state);
        if (manual) {
            if ((s & 1) || (s >> 1) != (first >> 1))
                return plat_sync_ok;
        } else {
            while (s & 1)
                if (swap_if(&event->state, &s, s & ~1u))
                    return plat_sync_ok;
        }
        if (int rc = sleep_on(&event->sequence, seen, d); rc != 0)
            return from_sleep(rc);
    }
}

// --- mutexes -----------------------------------------------------------------

bool plat_mutex_init(plat_mutex* mutex, bool process_shared)
{
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        return false;
    bool ok = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
              pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
              pthread_mutexattr_setpshared(&attr, process_shared ? PTHREAD_PROCESS_SHARED : PTHREAD_PROCESS_PRIVATE) == 0 &&
              pthread_mutex_init(&mutex->mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

void plat_mutex_destroy(plat_mutex* mutex) { pthread_mutex_destroy(&mutex->mutex); }

plat_sync_result plat_mutex_wait(plat_mutex* mutex, int64_t timeout_ms)
{
    deadline d = deadline_after(timeout_ms);
    for (;;) {
        plat_thread_kill_check();
        // Slices of 50 ms let a kill of the waiting thread take effect.
        uint64_t now = plat_tick_ms();
        uint64_t until = now + 50;
        if (d.limited && d.at < until)
            until = d.at;
        int rc;
        if (until <= now) {
            rc = pthread_mutex_trylock(&mutex->mutex);
        } else {
            timespec at{time_t(until / 1000), long(until % 1000) * 1000000L};
            rc = pthread_mutex_clocklock(&mutex->mutex, CLOCK_MONOTONIC, &at);
        }
        if (rc == 0)
            return plat_sync_ok;
        if (rc == EOWNERDEAD) {
            pthread_mutex_consistent(&mutex->mutex);
            return plat_sync_abandoned;
        }
        if (rc != ETIMEDOUT && rc != EBUSY)
            return plat_sync_failed;
        if (d.limited && plat_tick_ms() >= d.at)
            return plat_sync_timeout;
    }
}

bool plat_mutex_release(plat_mutex* mutex) { return pthread_mutex_unlock(&mutex->mutex) == 0; }

plat_mutex* plat_mutex_create()
{
    auto* m = new (std::nothrow) plat_mutex;
    if (m && !plat_mutex_init(m, false)) {
        delete m;
        m = nullptr;
    }
    return m;
}

// A mutex whose holder has gone is closed all the same: its storage goes
// with the handle.
void plat_mutex_close(plat_mutex* mutex)
{
    if (!mutex)
        return;
    plat_mutex_destroy(mutex);
    delete mutex;
}

// --- semaphores --------------------------------------------------------------

bool plat_semaphore_init(plat_semaphore* sem, uint32_t initial, uint32_t maximum)
{
    if (maximum == 0 || initial > maximum)
        return false;
    sem->maximum = maximum;
    sem->reserved = 0;
    __atomic_store_n(&sem->sequence, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&sem->count, initial, __ATOMIC_RELEASE);
    return true;
}

plat_sync_result plat_semaphore_wait(plat_semaphore* sem, int64_t timeout_ms)
{
    deadline d = deadline_after(timeout_ms);
    for (;;) {
        uint32_t seen = load(&sem->sequence);
        uint32_t c = load(&sem->count);
        while (c > 0)
            if (swap_if(&sem->count, &c, c - 1))
                return plat_sync_ok;
        if (int rc = sleep_on(&sem->sequence, seen, d); rc != 0)
            return from_sleep(rc);
    }
}

bool plat_semaphore_release(plat_semaphore* sem, uint32_t count, uint32_t* previous)
{
    uint32_t c = load(&sem->count);
    do {
        if (count == 0 || count > sem->maximum - c)
            return false;
    } while (!swap_if(&sem->count, &c, c + count));
    if (previous)
        *previous = c;
    advance_and_wake(&sem->sequence);
    return true;
}
