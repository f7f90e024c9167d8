// MULTIPLY of the decimal accumulators, accumulator 2 := accumulator 2 x
// accumulator 1: tmc_4202 is a fast path in decimal_multiply_i386.S that
// takes the common case and hands every other one, its stack untouched, to
// the routine below.
#pragma once
#include <stdint.h>

extern "C" {
// The whole multiplication, every form and status.
__attribute__((visibility("hidden"))) uint32_t tmc_4202_general(char* ebp);
}
