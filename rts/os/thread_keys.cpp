// Placeholder until the default thread-key facility lands.
#include "os/thread_keys.h"
#include "platform/tls.h"

thread_key_ops kQ_thread_key_ops;
uint32_t kQ_thread_record_key;

namespace {
int create(uint32_t* slot) { return plat_tls_alloc(slot) ? 0 : thread_key_slot_failed; }
int remove(uint32_t slot) { plat_tls_free(slot); return 0; }
void shutdown() {}
int get(uint32_t slot, void** value) { *value = plat_tls_get(slot); return 0; }
int set(uint32_t slot, void* value) { return plat_tls_set(slot, value) ? 0 : thread_key_slot_failed; }
}

void thread_keys_install()
{
    if (!kQ_thread_key_ops.create)
        kQ_thread_key_ops = {create, remove, shutdown, get, set};
}
void thread_keys_shutdown_call() {}
void thread_keys_thread_gone() {}
