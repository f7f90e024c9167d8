// What the library recorded when it was attached to the process.
#pragma once
#include "tarnrun/export.h"
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tarnrun_attach_info {
    const char* directory;        /* the library's own directory, or null when unknown */
    uint32_t thread_identity;     /* the calling thread's identity in the run-time */
    uint32_t os_layer_started;    /* 1 while the OS layer is started */
    uint32_t startup_lock_free;   /* 1 when no other thread holds the start-up lock */
} tarnrun_attach_info;

TARNRUN_EXPORT int tarnrun_attach_info_get(tarnrun_attach_info* info);

#ifdef __cplusplus
}
#endif
