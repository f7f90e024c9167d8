/*
 * Maps thread-local slots straight onto pthread keys, so a slot's number is the key itself. A
 * destructor runs at thread end only for values that are not null.
 */
#include "tls.h"
#include <pthread.h>

static_assert(sizeof(pthread_key_t) == sizeof(plat_tls_slot));

bool plat_tls_alloc(plat_tls_slot* slot, void (*destructor)(void*))
{
    pthread_key_t key;
    if (pthread_key_create(&key, destructor) != 0)
        return false;
    *slot = key;
    return true;
}

void plat_tls_free(plat_tls_slot slot) { pthread_key_delete(slot); }
void* plat_tls_get(plat_tls_slot slot) { return pthread_getspecific(slot); }
bool plat_tls_set(plat_tls_slot slot, void* value) { return pthread_setspecific(slot, value) == 0; }
