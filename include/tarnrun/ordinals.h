// Ordinal and callable-name tables of libtarnrun.so.
// ELF has no ordinals: entries exported "by ordinal" are reached through
// tarnrun_ordinals, a table sorted by ordinal that the library exports by name.
#pragma once
#include <stdint.h>
#include "tarnrun/export.h"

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

// Sorted by ordinal and ended by an entry of ordinal 0 with a null address;
// tarnrun_ordinal_count counts the entries before it.
TARNRUN_EXPORT extern const tarnrun_ordinal_entry tarnrun_ordinals[];
TARNRUN_EXPORT extern const uint32_t tarnrun_ordinal_count;

#ifdef __cplusplus
}
#endif
