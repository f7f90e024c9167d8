// The load hook: one process-wide routine that may make a program
// available when the chain reaches it (priority 300). It answers 0 (not
// handled: the chain goes on), 1 (made available: the name is located
// again, the hook skipped) or 2 (not found).
#pragma once
#include "tarnrun/export.h"

typedef int (*ld_load_hook)(const char* name);

extern "C" {
// The hook's handle, or null when a hook is set already. The first
// registration puts the hook's locator in the chain.
TARNRUN_EXPORT void* kQ_load_hook_register(void* unused, ld_load_hook hook);
// 0 when the handle is the hook's and a hook is set (it is cleared), else -1.
TARNRUN_EXPORT int kQ_load_hook_deregister(void* unused, void* handle);
}
