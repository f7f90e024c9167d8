// Events, mutexes and counting semaphores.
// Each is a small plain record that works in place: in the caller's own
// memory, or inside a shared mapping (named_objects.h) where several
// processes wait on it. Waits take a time-out in milliseconds on the
// monotonic clock (< 0 waits without limit) and end early, like every
// platform wait, when the waiting thread is killed (thread.h).
#pragma once
#include <pthread.h>
#include <stdint.h>

enum plat_sync_result {
    plat_sync_ok = 0,          // signalled, or the mutex is now owned
    plat_sync_timeout = 1,
    plat_sync_abandoned = 2,   // the mutex is owned, but its last owner ended holding it
    plat_sync_failed = -1,
};

// An event: manual reset (stays set until reset; every waiter passes) or
// auto reset (each set lets exactly one waiter pass). `state` holds the
// signalled bit (bit 0) and a count of sets above it, so that a waiter of
// a manual-reset event that was set and reset at once still passes.
// Waiters sleep on `sequence`, which every set advances.
struct plat_event {
    uint32_t state;
    uint32_t sequence;
    uint32_t manual_reset;
    uint32_t reserved;
};
static_assert(sizeof(plat_event) == 16);

void plat_event_init(plat_event* event, bool manual_reset, bool initially_set);
void plat_event_set(plat_event* event);
void plat_event_reset(plat_event* event);
bool plat_event_is_set(const plat_event* event);
plat_sync_result plat_event_wait(plat_event* event, int64_t timeout_ms);

// A recursive, robust mutex: when the owning thread or process ends
// holding it, the next wait owns it and answers plat_sync_abandoned.
struct plat_mutex {
    pthread_mutex_t mutex;
};
static_assert(sizeof(plat_mutex) == 24);

bool plat_mutex_init(plat_mutex* mutex, bool process_shared);
void plat_mutex_destroy(plat_mutex* mutex);
plat_sync_result plat_mutex_wait(plat_mutex* mutex, int64_t timeout_ms);
bool plat_mutex_release(plat_mutex* mutex);   // false when the caller does not own it
// A mutex reached through a handle, so that a holder can close it and put
// a new one in its place: unnamed, unowned, process-local; null when
// memory fails.
plat_mutex* plat_mutex_create();
void plat_mutex_close(plat_mutex* mutex);

// A counting semaphore with a maximum count.
struct plat_semaphore {
    uint32_t count;
    uint32_t maximum;
    uint32_t sequence;
    uint32_t reserved;
};
static_assert(sizeof(plat_semaphore) == 16);

// False when the initial count exceeds the maximum or the maximum is 0.
bool plat_semaphore_init(plat_semaphore* sem, uint32_t initial, uint32_t maximum);
plat_sync_result plat_semaphore_wait(plat_semaphore* sem, int64_t timeout_ms);
// Adds `count` (at least 1); false, changing nothing, when that would pass
// the maximum. `previous` (may be null) receives the count before.
bool plat_semaphore_release(plat_semaphore* sem, uint32_t count, uint32_t* previous);
