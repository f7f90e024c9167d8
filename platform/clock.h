// Monotonic millisecond tick count: the time base of every time-out.
#pragma once
#include <stdint.h>

uint64_t plat_tick_ms();
