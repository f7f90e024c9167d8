#include "sleep.h"
#include "clock.h"
#include "cond.h"
#include "thread.h"
#include <sched.h>

// The sleep waits on a word of its own, so that a kill (which bumps and
// wakes the word the thread waits on) ends it at once.
void plat_sleep_ms(uint32_t ms)
{
    plat_thread_kill_check();
    if (ms == 0) {
        sched_yield();
        return;
    }
    uint32_t word = 0;
    uint64_t end = plat_tick_ms() + ms;
    plat_thread_wait_begin(&word);
    plat_thread_kill_check();
    for (uint64_t now = plat_tick_ms(); now < end && __atomic_load_n(&word, __ATOMIC_ACQUIRE) == 0;
         now = plat_tick_ms())
        plat_futex_wait(&word, 0, int64_t(end - now));
    plat_thread_wait_end();
}
