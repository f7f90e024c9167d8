// Debugger notifications and the debugger hook, in their form without a
// debugger: notices go nowhere and the hook answers -1.
#pragma once
#include <stdint.h>

int dbg_notify_event(void* area, uint32_t event, uint32_t value, const char* text, uint32_t a, uint32_t b,
                     uint32_t c);
int dbg_call_hook(void* area, uint32_t event, uint32_t value, const char* text, uint32_t a, uint32_t b,
                  uint32_t c);
