// The signed packed store in full, for what the fast path of
// packed_store_i386.S does not take.
#pragma once
#include <stdint.h>
#include "gencode/acc_load_store.h"

TMC_ROUTINE uint32_t tmc_3734_general(uint8_t* item_end, uint32_t ecx, uint32_t edx, char* ebp);
