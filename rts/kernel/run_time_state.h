// The process-wide run-time state: the initialisation word, the owners of
// the initialisation and of the stop, the busy count and the monitors that
// let a stop wait for threads inside run-time services.
#pragma once
#include <stdint.h>
#include "kernel/rwlock.h"
#include "kernel/thread_data.h"
#include "platform/lock.h"
#include "platform/sync_objects.h"
#include "platform/thread.h"
#include "tarnrun/export.h"

extern "C" {
// Bit 0: the initialisation list has run; bit 1: the switch stage has run.
// Back to 0 when a stop tidies the run-time.
TARNRUN_EXPORT extern uint32_t _kQinit;
}

enum : uint32_t {
    rt_stage_init_list = 0x1,
    rt_stage_switches = 0x2,
};

extern uint32_t rt_init_owner;         // identity of the thread running the initialisation or tidy
extern uint32_t rt_stopping_thread;    // identity of the thread stopping the run-time
extern uint8_t rt_active_byte;         // stops are honoured while 1
extern uint32_t rt_stored_exit_code;   // handed to callers of the stop that are not the stopper
extern uint32_t rt_busy_count;         // sections inside run-time services, all threads

extern rwlock* rt_run_time_monitor;    // flags 1
extern rwlock* rt_thread_monitor;      // flags 2
extern plat_event rt_run_time_event;   // auto reset
extern uint32_t rt_monitors_exist;

// The initialisation lock, created on first use under the start-up lock.
plat_lock* rt_init_lock();
void rt_init_lock_delete();

// A thread that operates on the run-time monitors is counted while it
// does, so that the tidy destroys them only once no thread can still reach
// them. The monitors are used through the pointers kept here, which are
// the ones counted.
struct rt_monitors_use {
    rwlock* run_time;
    rwlock* thread;
    plat_thread_cleanup uncount;   // a thread ended meanwhile is no longer counted
};
// False, and not counted, when the monitors do not exist. Nothing between
// use and unuse may leave by a non-local jump.
bool rt_run_time_monitors_use(rt_monitors_use* use);
void rt_run_time_monitors_unuse(rt_monitors_use* use);

// The calling thread's run-time area, made if needed, while the area key is
// open; null when it is not. The key is closed only by a tidy, under the
// initialisation lock, so the area is looked up under that lock.
rt_thread_area* rt_thread_area_if_open();

// Entries of the start-up and tidy lists. The destroy waits until no thread
// uses the monitors.
void rt_run_time_monitors_create();
void rt_run_time_monitors_destroy();
void rt_active_byte_set();
void rt_active_byte_clear();

// Stopping-thread checks. The caller's identity with the answer (1 or 0)
// in the low byte.
uint32_t rt_is_stopping_thread();
// Whether another thread, still living, is stopping the run-time.
bool rt_other_thread_stopping();
// Waits for the stopping thread: takes over when that thread is gone,
// else takes and releases the initialisation lock once.
void rt_stopping_thread_wait();
