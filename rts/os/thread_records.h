// Thread records: the handle by which the run-time names every thread it
// knows, and whose address is the thread's identity.
#pragma once
#include "tarnrun/export.h"
#include <stdint.h>

struct plat_thread;
typedef int (*os_thread_routine)(void* argument);

struct os_thread_record {
    uint32_t state;
    uint32_t thread_id;
    plat_thread* handle;          // owned by the record
    os_thread_routine start;      // null for threads the run-time did not start, or disowned
    void* argument;
    uint32_t reserved;
};
static_assert(sizeof(os_thread_record) == 24);

enum : uint32_t {
    os_thread_running = 0x10BABE01,
    os_thread_detached = 0x10DEAC01,
    os_thread_ended = 0xF0DEAD0F,
    os_thread_released = 0x10DEAD01,
};

enum : uint32_t {
    os_thread_ok = 0,
    os_thread_no_memory = 0x1000,
    os_thread_not_a_record = 0x1001,
    os_thread_gone = 0x1002,
    os_thread_is_detached = 0x1003,
    os_thread_no_resources = 0x1004,
    os_thread_bad_argument = 0x1005,
    os_thread_create_failed = 0x1007,
};

extern "C" {
uint32_t os_thread_start(os_thread_record** out, os_thread_routine start, void* argument, uint32_t stack_size);
void os_thread_exit(uint32_t exit_code);
uint32_t os_thread_tidy(os_thread_record** record);
TARNRUN_EXPORT uint32_t kQt_os_thread_id_valid(os_thread_record** record, int check_alive);
os_thread_record* os_thread_handle_current();
}
// The first routine of every thread os_thread_start makes (its argument is
// the new record): calls the start routine and ends as os_thread_exit.
int os_thread_entry(void* record);
uint32_t os_thread_join(os_thread_record* record, uint32_t* exit_code);
// Asks the thread to end (it ends, with exit code 0, at its next wait in the
// platform layer or when it next reaches os_thread_exit) and releases its
// record at once.
uint32_t os_thread_kill(os_thread_record* record);
os_thread_record* os_thread_disown();
void os_thread_record_drop();

// The calling thread's record from its slot, or null (never creates one).
os_thread_record* os_thread_record_current();
// The calling thread's identity: the registered identity callback's answer
// when one is registered, else the address of its thread record (created
// on demand); -1 when there is no thread-key operations table or no record
// can be made.
uint32_t os_thread_identity();
// Optional identity callback a host or component registers.
extern uint32_t (*os_thread_identity_hook)();
