#include "lock.h"

void plat_lock_init(plat_lock* lock)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&lock->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

void plat_lock_destroy(plat_lock* lock) { pthread_mutex_destroy(&lock->mutex); }
void plat_lock_enter(plat_lock* lock) { pthread_mutex_lock(&lock->mutex); }
bool plat_lock_try_enter(plat_lock* lock) { return pthread_mutex_trylock(&lock->mutex) == 0; }
void plat_lock_leave(plat_lock* lock) { pthread_mutex_unlock(&lock->mutex); }
