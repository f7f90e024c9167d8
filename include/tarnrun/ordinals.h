// Ordinal and callable-name tables of libtarnrun.so.
// ELF has no ordinals: entries exported "by ordinal" are reached through
// tarnrun_ordinals, a table sorted by ordinal that the library exports by name.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tarnrun_ordinal_entry {
    uint32_t ordinal;
    const void* address;
    const char* name;
} tarnrun_ordinal_entry;

typedef struct tarnrun_callable_name {
    const char* name;
    const void* address;
} tarnrun_callable_name;

#ifdef __cplusplus
}
#endif
