// Condition variables with a validity mark, waited on under a critical section.
#pragma once
#include <stdint.h>
#include "platform/cond.h"
#include "platform/lock.h"

struct os_cond {
    uint32_t valid;    // os_cond_valid once initialised
    plat_cond cond;
};
static_assert(sizeof(os_cond) == 8);

enum : uint32_t { os_cond_valid = 0x05050505 };

enum : int {
    os_cond_failed = 4224,
    os_cond_not_initialised = 4225,
    os_cond_timed_out = 4228,
};

extern "C" {
int os_cond_init(os_cond* cv);
int os_cond_dispose(os_cond* cv);
int os_cond_wake_one(os_cond* cv);
int os_cond_wake_all(os_cond* cv);
// `held` is held once by the caller. `deadline` is an absolute monotonic
// tick count in milliseconds (plat_tick_ms), or null to wait without limit.
int os_cond_timed_wait(os_cond* cv, plat_lock* held, uint32_t unused, const uint64_t* deadline);
}
