// The C++ packed loads behind the fast paths of packed_load_i386.S: the
// same arguments as the routines, for the items those hand over.
#pragma once
#include <stdint.h>

extern "C" {
// C linkage leaves the name unmangled, so assembly code can refer to it directly. The linker then
// cannot notice a changed argument list, and both sides must be altered together.
__attribute__((visibility("hidden"))) uint32_t tmc_3702_general(uint8_t* item_end, uint32_t ecx, uint32_t edx,
                                                                 char* ebp);
__attribute__((visibility("hidden"))) uint32_t tmc_3712_general(uint8_t* item_end, uint32_t ecx, uint32_t edx,
                                                                 char* ebp);
__attribute__((visibility("hidden"))) uint32_t tmc_3741_general(uint8_t* item_end, uint32_t ecx, uint32_t edx,
                                                                 char* ebp);
__attribute__((visibility("hidden"))) uint32_t tmc_3751_general(uint8_t* item_end, uint32_t ecx, uint32_t edx,
                                                                 char* ebp);
// All six declarations take the same four arguments in the same order. Hidden visibility keeps the
// symbols inside the module they are linked into, so they are not exported from it.
__attribute__((visibility("hidden"))) uint32_t tmc_3704_general(uint8_t* item_end, uint32_t ecx, uint32_t edx,
                                                                 char* ebp);
__attribute__((visibility("hidden"))) uint32_t tmc_3714_general(uint8_t* item_end, uint32_t ecx, uint32_t edx,
                                                                 char* ebp);
}
