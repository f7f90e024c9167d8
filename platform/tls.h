// Thread-local storage slots.
#pragma once
#include <stdint.h>

// Holds a pthread key unchanged; tls.cpp checks at compile time that the sizes match.
typedef uint32_t plat_tls_slot;

bool plat_tls_alloc(plat_tls_slot* slot, void (*destructor)(void*) = nullptr);
void plat_tls_free(plat_tls_slot slot);
void* plat_tls_get(plat_tls_slot slot);
bool plat_tls_set(plat_tls_slot slot, void* value);
