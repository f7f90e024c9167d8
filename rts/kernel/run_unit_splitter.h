// Splitting a run unit's command-line text into an argument vector.
#pragma once
#include <stdint.h>

enum : unsigned { mem_key_run_unit_argv = 408 };

// Splits `text` (`length` bytes; a NUL ends it earlier) into arguments:
// blanks and tabs separate; a double quote starts or ends a quoted part,
// in which blanks and tabs do not separate; two double quotes inside a
// quoted part give one double quote; the quotes themselves are removed.
// Element 0 of the answer is `program` (may be null: then the vector
// starts with the first argument). The vector ends with a null pointer and
// holds its strings in the same block (memory key 408, freed with
// mem_free_core). `count` receives the number of elements before the null.
// Null when memory runs out.
char** rt_run_unit_split(const char* program, const char* text, uint32_t length, uint32_t* count);
