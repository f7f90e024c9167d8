// The generated constant tables of the extended format and its working
// precision (tools/gen_extended_constants.py writes extended_constants.inc).
#pragma once
#include <stdint.h>

// An extended value as its six words: flags, condition and E, then the limbs.
struct xfp_constant {
    uint32_t first;
    uint32_t words[5];
};

// A working-precision value 0.m x 2^e, m least significant word first.
struct wide_constant {
    int32_t e;
    uint32_t m[10];
};

#include "gencode/extended_constants.inc"
