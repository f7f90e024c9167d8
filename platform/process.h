// The calling process.
#pragma once
#include <stdint.h>

uint32_t plat_process_id();
// Threads the process has now, or 0 when that cannot be told.
uint32_t plat_process_thread_count();
