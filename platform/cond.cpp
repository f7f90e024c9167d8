#include "cond.h"
#include "thread.h"
#include <climits>
#include <errno.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// With 64-bit time on i386 the time-out needs the 64-bit futex call.
#if defined(SYS_futex_time64)
static const long futex_wait_call = SYS_futex_time64;
#else
static const long futex_wait_call = SYS_futex;
#endif
static_assert(sizeof(timespec::tv_sec) == 8, "64-bit time is expected throughout");

// FUTEX_WAIT takes a relative time-out measured on the monotonic clock.
int plat_futex_wait(uint32_t* word, uint32_t expected, int64_t timeout_ms)
{
    timespec rel{};
    timespec* prel = nullptr;
    if (timeout_ms >= 0) {
        rel.tv_sec = time_t(timeout_ms / 1000);
        rel.tv_nsec = long(timeout_ms % 1000) * 1000000L;
        prel = &rel;
    }
    long rc = syscall(futex_wait_call, word, FUTEX_WAIT, expected, prel, nullptr, 0);
    if (rc == 0)
        return 0;
    if (errno == ETIMEDOUT)
        return 1;
    if (errno == EAGAIN || errno == EINTR)
        return 0;   // the word changed or a signal arrived: a spurious wake-up
    return -1;
}

void plat_futex_wake(uint32_t* word, int count)
{
    syscall(SYS_futex, word, FUTEX_WAKE, count, nullptr, nullptr, 0);
}

void plat_cond_init(plat_cond* cond) { __atomic_store_n(&cond->sequence, 0, __ATOMIC_RELEASE); }

plat_wait_result plat_cond_wait(plat_cond* cond, plat_lock* lock, int64_t timeout_ms)
{
    uint32_t seen = __atomic_load_n(&cond->sequence, __ATOMIC_ACQUIRE);
    plat_thread_wait_begin(&cond->sequence);
    plat_lock_leave(lock);
    plat_thread_kill_check();
    int rc = plat_futex_wait(&cond->sequence, seen, timeout_ms);
    plat_thread_wait_end();   // ends the thread here, outside the lock, when it was killed
    plat_lock_enter(lock);
    if (rc == 1)
        return plat_wait_timeout;
    return rc == 0 ? plat_wait_woken : plat_wait_failed;
}

void plat_cond_wake_one(plat_cond* cond)
{
    __atomic_add_fetch(&cond->sequence, 1, __ATOMIC_ACQ_REL);
    plat_futex_wake(&cond->sequence, 1);
}

void plat_cond_wake_all(plat_cond* cond)
{
    __atomic_add_fetch(&cond->sequence, 1, __ATOMIC_ACQ_REL);
    plat_futex_wake(&cond->sequence, INT_MAX);
}
