// Critical sections: every one is a recursive mutex.
#pragma once
#include <pthread.h>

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
