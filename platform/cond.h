// Condition waits over a recursive critical section.
// One 32-bit sequence word (a futex): the record is small enough to embed
// in shared lock records and needs nothing freed. Waiters must expect
// spurious wake-ups and re-test their condition.
#pragma once
#include <stdint.h>
#include "lock.h"

struct plat_cond {
    uint32_t sequence;
};
static_assert(sizeof(plat_cond) == 4);

enum plat_wait_result { plat_wait_woken = 0, plat_wait_timeout = 1, plat_wait_failed = -1 };

void plat_cond_init(plat_cond* cond);
// Waits with the lock held once by the caller; the lock is released while
// waiting and held again on return. timeout_ms < 0 waits without limit.
plat_wait_result plat_cond_wait(plat_cond* cond, plat_lock* lock, int64_t timeout_ms);
void plat_cond_wake_one(plat_cond* cond);
void plat_cond_wake_all(plat_cond* cond);

// Futex primitives, shared with the thread layer (thread-end waits, kill).
int plat_futex_wait(uint32_t* word, uint32_t expected, int64_t timeout_ms);  // 0 woken, 1 timed out, -1 error
void plat_futex_wake(uint32_t* word, int count);
