// Registered locks: critical sections that components create through the
// registry instead of directly, so that after threads were stopped by force
// (and may have died holding any of them) every one can be found and made
// afresh. Registered mutexes are replaced the same way.
//
// The registry is usable from process start: its lock and its empty list
// are constant-initialised, so no constructor order matters. The kernel's
// start-up and tidy lists still call rt_lock_registry_init and _tidy.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "platform/lock.h"

struct plat_mutex;

struct rt_lock {
    plat_lock cs;
    rt_lock* next;   // newer locks come first; the list ends at a static sentinel
    rt_lock* back;   // the record before this one; null when not registered
};
static_assert(sizeof(rt_lock) == 32);
static_assert(offsetof(rt_lock, next) == 24);

struct rt_mutex_node {
    plat_mutex* mutex;
    rt_mutex_node* next;
};
static_assert(sizeof(rt_mutex_node) == 8);

extern "C" {
// Initialises the critical section and registers it; answers 0.
int rt_lock_init(rt_lock* lock);
// Unregisters the lock and deletes its critical section; a lock that is not
// registered (never initialised here, or deleted already) is left alone.
void rt_lock_delete(rt_lock* lock);
}

// Link or unlink an initialised lock without taking the registry lock: the
// caller holds it, or no other thread runs.
void rt_lock_register(rt_lock* lock);
void rt_lock_unregister(rt_lock* lock);
bool rt_lock_is_registered(const rt_lock* lock);   // the caller holds the registry lock, or no other thread runs

void rt_mutex_register(rt_mutex_node* node);
void rt_mutex_unregister(rt_mutex_node* node);

// Only while every other thread is stopped: deletes and re-initialises the
// registry lock and every registered critical section, and replaces every
// registered mutex with a new unnamed, unowned one.
void rt_lock_registry_reset();
// In a forked child, whose only thread is the one that forked: makes every
// registered critical section new and free (the registry lock is held
// across the fork and made new by it); registered mutexes stay as they are.
void rt_lock_registry_renew();

// Start-up and tidy: (re)create the registry lock and empty both lists.
void rt_lock_registry_init();
void rt_lock_registry_tidy();
