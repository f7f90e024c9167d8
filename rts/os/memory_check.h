// CBL_MEMCK: whether a range of the address space is usable memory.
#pragma once
#include "tarnrun/export.h"
#include <stdint.h>

// `address` by reference, `length` 4 bytes, most significant first.
// 1 when the address itself is not accessible (nothing stored); else 0,
// with the length cut back to what is accessible when the range runs into
// memory that is not.
extern "C" TARNRUN_EXPORT int CBL_MEMCK(void* const* address, uint8_t* length);
