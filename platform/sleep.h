// Pauses of the calling thread. Both end early, like every platform wait,
// when the thread is killed (thread.h).
#pragma once
#include <stdint.h>

// Sleeps for about `ms` milliseconds; 0 gives up the rest of the time slice.
void plat_sleep_ms(uint32_t ms);
