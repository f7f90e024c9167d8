// The full ADD and SUBTRACT of the decimal accumulators, every form and
// status. tmc_4102 and tmc_4104 (decimal_add_i386.S) take the usual case
// themselves and hand every other one, with the same argument, to these.
#pragma once
#include <stdint.h>

extern "C" {
__attribute__((visibility("hidden"))) uint32_t tmc_4102_general(char* ebp);
__attribute__((visibility("hidden"))) uint32_t tmc_4104_general(char* ebp);
}
