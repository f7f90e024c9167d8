// Threads and thread handles.
// A handle is a counted reference to a small record that says whether the
// thread has ended and with which exit code; it can be waited on by any
// number of callers, before and after the end.
#pragma once
#include <stdint.h>

struct plat_thread;
typedef int (*plat_thread_routine)(void* argument);

// Starts a thread at once; answers 0 or the system error number of the
// failure (system_errors.h says what it means).
int plat_thread_create(uint32_t stack_size, plat_thread_routine routine, void* argument,
                       plat_thread** handle, uint32_t* thread_id);
plat_thread* plat_thread_self();                 // a new reference to the calling thread's handle
plat_thread* plat_thread_dup(plat_thread* handle);
void plat_thread_close(plat_thread* handle);
int plat_thread_wait(plat_thread* handle, int64_t timeout_ms);   // 0 ended, 1 timed out
uint32_t plat_thread_exit_code(plat_thread* handle);
uint32_t plat_thread_id_of(plat_thread* handle);
uint32_t plat_thread_current_id();
// The calling thread's handle without a new reference; null when it has none
// (never made one, or its handle was let go as the thread ends).
plat_thread* plat_thread_current();
// Whether the thread has ended; never waits, so never acts on a kill.
bool plat_thread_has_ended(plat_thread* handle);
[[noreturn]] void plat_thread_exit(uint32_t exit_code);

// A thread cannot be stopped safely at an arbitrary point. A kill asks the
// thread to end (exit code 0) at its next wait inside the platform layer,
// and wakes the wait it is in now; the thread ends holding no platform lock
// it took for that wait. Answers 0, or 1 when the thread has already ended.
int plat_thread_kill(plat_thread* handle);
bool plat_thread_kill_pending(plat_thread* handle);

// Work a thread must do when it is ended inside a wait (a kill, or an exit
// from a routine it called): pushed before the wait and popped after it.
// An ending thread runs the ones still pushed, innermost first, before it
// ends, holding no platform lock that the wait took.
struct plat_thread_cleanup {
    void (*routine)(void* argument);
    void* argument;
    plat_thread_cleanup* outer;
};
void plat_thread_cleanup_push(plat_thread_cleanup* cleanup);
void plat_thread_cleanup_pop(plat_thread_cleanup* cleanup);   // the innermost one

// Used by the platform's own waits: a wait on a futex word whose value may
// be changed by a kill (condition sequence words) brackets itself with these.
void plat_thread_wait_begin(uint32_t* word);
void plat_thread_wait_end();
void plat_thread_kill_check();   // ends the calling thread when a kill is pending
