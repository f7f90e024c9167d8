// Library attach and detach, and the OS-layer start and stop.
// Process attach and detach are the library's ELF constructor and
// destructor; a thread's detach is the destructor of one thread key that
// every thread touching the run-time holds (os_thread_detach_arm).
#pragma once
#include "tarnrun/tarnrun.h"   // cobthreadtidydll
#include <stdint.h>
#include "platform/lock.h"

// Work of the layers above that attach and detach run. The kernel and the
// loader register these from their own constructors, which run before the
// attach constructor (priority os_hook_priority < os_attach_priority).
struct os_attach_hooks {
    const uint32_t* init_word;            // the run-time's initialisation word (_kQinit)
    int (*first_entry_init)(int flags);   // process-level start-up, flags 1
    void (*set_host_entry)();             // host-entry flag of the calling thread's run-time area := 1
    void (*clear_current_frame)();        // current program frame of the calling thread's area := null
    int (*thread_tidy)();                 // cobthreadtidy
    void (*dll_termination)(int flags);   // stop other threads, stop the run unit, process shut-down
    void (*error_lock_delete)();
    void (*init_lock_delete)();
    void (*console_handler_remove)();     // when the console control handler was installed
};
extern os_attach_hooks os_hooks;

#define os_hook_priority 150
#define os_attach_priority 200

extern void* os_module_handle;
extern char os_module_directory[260];     // the library's directory, separator kept
extern char* os_module_directory_ptr;     // null until the directory is known
extern uint32_t os_closing;               // 1 once process detach has begun

extern plat_lock os_startup_lock;
extern plat_lock os_thread_record_lock;

void os_layer_start();
void os_layer_stop();
bool os_layer_started();

// Makes sure the calling thread's detach runs when it ends.
void os_thread_detach_arm();

// The three reasons of the library entry, callable for tests and hosts.
void os_process_attach();
void os_thread_detach();
void os_process_detach();
