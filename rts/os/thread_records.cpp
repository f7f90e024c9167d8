// Placeholder until thread records land.
#include "os/thread_records.h"
#include "os/thread_keys.h"
#include "platform/thread.h"

uint32_t (*os_thread_identity_hook)();

uint32_t os_thread_start(os_thread_record**, os_thread_routine, void*, uint32_t) { return os_thread_create_failed; }
void os_thread_exit(uint32_t) {}
uint32_t os_thread_tidy(os_thread_record**) { return os_thread_not_a_record; }
uint32_t kQt_os_thread_id_valid(os_thread_record**, int) { return os_thread_not_a_record; }
os_thread_record* os_thread_handle_current() { return nullptr; }
uint32_t os_thread_join(os_thread_record*, uint32_t*) { return os_thread_not_a_record; }
uint32_t os_thread_kill(os_thread_record*) { return os_thread_not_a_record; }
os_thread_record* os_thread_disown() { return nullptr; }
void os_thread_record_drop() {}
os_thread_record* os_thread_record_current() { return nullptr; }
uint32_t os_thread_identity() { return plat_thread_current_id(); }
