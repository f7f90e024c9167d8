// The thread-key operations table: the run-time reaches thread-local
// storage only through these five routine words. A host may fill them
// before the run-time starts; otherwise the OS-layer start installs the
// default implementation (thread_keys.cpp).
#pragma once
#include "tarnrun/export.h"
#include <stdint.h>

struct thread_key_ops {
    int (*create)(uint32_t* slot);             // 0 or an error number
    int (*remove)(uint32_t slot);              // frees a slot in every thread
    void (*shutdown)();                        // discards the whole facility
    int (*get)(uint32_t slot, void** value);   // the calling thread's value (null when never set)
    int (*set)(uint32_t slot, void* value);    // storing null is allowed
};
static_assert(sizeof(thread_key_ops) == 20);

enum : int {
    thread_key_no_memory = 4224,
    thread_key_not_allocated = 4225,
    thread_key_slot_failed = 4227,
};

extern "C" {
TARNRUN_EXPORT extern thread_key_ops kQ_thread_key_ops;
// Slot under which each thread's thread record is kept.
TARNRUN_EXPORT extern uint32_t kQ_thread_record_key;
}

// Installs the default operations once per process (under the start-up
// lock); nothing is installed when the thread-local slot cannot be had.
void thread_keys_install();
// Calls the table's shut-down operation when one is installed.
void thread_keys_shutdown_call();
// The calling thread is ending: release what the default implementation
// holds for it. Called from the library's thread-exit handling.
void thread_keys_thread_gone();

// Test aids of the default implementation. The fault hook, when set, is
// asked before each step that can fail; answering true makes that step fail.
enum thread_keys_fault_site {
    thread_keys_fault_alloc,        // an allocation (4224)
    thread_keys_fault_slot_read,    // reading the thread-local slot (4227)
    thread_keys_fault_slot_write,   // writing the thread-local slot (4227)
};
extern bool (*thread_keys_fault_hook)(thread_keys_fault_site site);
// Per-thread value records the default implementation holds now.
uint32_t thread_keys_live_records();
