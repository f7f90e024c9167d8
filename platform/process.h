// The calling process.
#pragma once
#include <stdint.h>

uint32_t plat_process_id();
