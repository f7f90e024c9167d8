// Monitors: the run-time's read-write locks (kernel/rwlock.h) built on a
// critical section and two condition variables, kept in a process-wide
// list so that all of them can be made free again after a forced stop of
// threads.
//
// The list is usable from process start: its lock is constant-initialised
// and the list starts empty, so no constructor order matters. The kernel's
// start-up and tidy lists still call rt_monitor_list_init and _tidy.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "kernel/rwlock.h"
#include "os/condition_variables.h"
#include "platform/lock.h"

// Zero-filled at creation. The flags word of the monitor is the lock
// state's own (lock.state.flags): the creation flags & 0x23, with writer
// priority when neither kind bit was given.
struct rt_monitor {
    rwlock lock;
    rt_monitor* next;      // in the monitor list
    rt_monitor** back;     // the word that points to this record; null when not listed
    plat_lock cs;
    os_cond readers;       // condition 1
    os_cond writers;       // condition 2
    uint32_t reserved[15];
};
static_assert(sizeof(rt_monitor) == 148);
static_assert(offsetof(rt_monitor, lock) == 0);
static_assert(offsetof(rt_monitor, lock.state.flags) == 36);
static_assert(offsetof(rt_monitor, next) == 40);
static_assert(offsetof(rt_monitor, cs) == 48);
static_assert(offsetof(rt_monitor, readers) == 72);
static_assert(offsetof(rt_monitor, writers) == 80);

// Creation flags beyond the kind bits (rwlock_reader_priority, rwlock_writer_priority).
enum : uint32_t {
    rt_monitor_allow_existing = 0x10,   // create: a set word is accepted; destroy: an empty one
    rt_monitor_unlisted = 0x20,         // kept out of the monitor list (and so out of its reset)
    rt_monitor_kept_flags = 0x23,
};

// The monitor table, in the slot order of rwlock_ops.
extern const rwlock_ops rt_monitor_ops;

extern "C" {
// Creates a monitor in an empty word (run-time error 105 when memory
// fails, 108 when the word is set, unless flags has rt_monitor_allow_existing).
void rt_monitor_create(rwlock** word, uint32_t flags);
// Destroys the word's monitor and clears the word (error 108 on an empty
// word unless flags has rt_monitor_allow_existing).
void rt_monitor_destroy(rwlock** word, uint32_t flags);
}

void rt_monitor_list_init();
void rt_monitor_list_tidy();
// Only while every other thread is stopped: re-creates the list lock and,
// for every listed monitor, its critical section and conditions, and frees
// it: no owner, holds or waiters, the kind bits kept. Answers the last flags
// word written (0 when the list is empty).
uint32_t rt_monitor_list_reset();
