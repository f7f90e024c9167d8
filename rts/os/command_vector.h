// The process's argument vector, read once from the arguments it was
// started with (never re-split from a text). When the second argument
// begins with "(", the arguments up to the first that ends with ")" are a
// switch string: joined with single blanks, without the parentheses, they
// go to the run-time's switch parser and leave the vector.
#pragma once
#include <stdint.h>
#include "tarnrun/export.h"

// The switch parser of the kernel, filled by it; null until then.
struct os_cmdline_hooks {
    void (*switch_string)(const char* text);
};
extern os_cmdline_hooks os_cmdline_needs;

// What the split of one block of NUL-ended arguments gives.
struct os_cmdline_split_result {
    char** vector;       // null-terminated, one block with its strings (os_cmdline_split_free)
    int count;
    char* switches;      // the switch string, or null (in the vector's block)
    int error;           // 155: a "(" without its ")"; 105: no memory
};

// Splits `size` bytes of NUL-ended arguments.
os_cmdline_split_result os_cmdline_split(const char* block, uint32_t size);
void os_cmdline_split_free(char** vector);

extern "C" {
// The vector (its count through `count`, which may be null), made on the
// first call: the switch string is handed on then, and a missing ")" is
// run-time error 155. Null with count 0 when the arguments cannot be read.
TARNRUN_EXPORT char** os_cmdline_vector(int* count);
}

// The start step makes the vector; the tidy frees it (a later call makes
// it again).
void os_cmdline_vector_start();
void os_cmdline_vector_free();
