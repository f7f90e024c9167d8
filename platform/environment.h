// The process environment: a copy of a value, setting and removing a
// variable. Every access goes through one lock, so the run-time's own
// threads never read the variable array while another of them changes it
// (code that calls the C library's setenv directly is not covered).
#pragma once
#include <stdint.h>

// Answers whether two names of `length` bytes are the same name.
typedef bool (*plat_env_name_same)(const char* a, const char* b, uint32_t length);

// Finds the variable named exactly by the `length` bytes at `name`, else,
// when `same` is given, the first one whose name `same` accepts. Answers
// the length of its value, or -1 when there is none (an empty name, or a
// name holding "=" after its first byte, is never found). The value and a
// terminating NUL are copied into `buffer` when they fit in `size` bytes;
// `spelling`, when given, receives the found name's `length` bytes (no NUL);
// it may be the storage of `name` itself, which is written only at the end.
int32_t plat_env_get(const char* name, uint32_t length, plat_env_name_same same, char* spelling, char* buffer,
                     uint32_t size);
// 0, or -1 when the environment refuses (an empty name, a name holding
// "=", no memory).
int plat_env_set(const char* name, const char* value);
// 0 (also when the variable was not set), or -1 for a name the environment refuses.
int plat_env_unset(const char* name);

// Called with each "name=value" entry of the process environment; answers
// false to end the walk. It runs under the environment's lock, so it must
// neither allocate nor take another lock.
typedef bool (*plat_env_visitor)(const char* entry, void* context);
// Visits every entry, in the environment's order.
void plat_env_walk(plat_env_visitor visit, void* context);
