#include "lock.h"
#include <unistd.h>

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

// The owner and the depth of a recursive mutex are the C library's own
// record of them; only the owner changes the depth, so the caller reads
// its own depth safely.
uint32_t plat_lock_own_depth(const plat_lock* lock)
{
    int owner = __atomic_load_n(&lock->mutex.__data.__owner, __ATOMIC_RELAXED);
    if (owner == 0 || owner != gettid())
        return 0;
    uint32_t depth = lock->mutex.__data.__count;
    return depth ? depth : 1;   // a zero-filled lock is a plain mutex, which keeps no depth
}

void plat_lock_renew(plat_lock* lock, uint32_t depth)
{
    plat_lock_init(lock);
    while (depth-- > 0)
        plat_lock_enter(lock);
}
