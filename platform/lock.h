// Critical sections: every one is a recursive mutex.
#pragma once
#include <pthread.h>
#include <stdint.h>

struct plat_lock {
    pthread_mutex_t mutex;
};
static_assert(sizeof(plat_lock) == 24, "a critical section is 24 bytes, as in the records that embed one");

// A critical section that is usable before any code runs, for locks that
// must work whatever order the library's constructors run in.
#define PLAT_LOCK_INIT {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP}

void plat_lock_init(plat_lock* lock);
void plat_lock_destroy(plat_lock* lock);
void plat_lock_enter(plat_lock* lock);
bool plat_lock_try_enter(plat_lock* lock);
void plat_lock_leave(plat_lock* lock);

// How many times the calling thread holds the lock; 0 when it does not.
uint32_t plat_lock_own_depth(const plat_lock* lock);
// For a process whose only thread is the caller (a forked child): makes the
// lock new, whoever held it, and takes it `depth` times for the caller. A
// lock that another thread holds is never released, only made new.
void plat_lock_renew(plat_lock* lock, uint32_t depth);
