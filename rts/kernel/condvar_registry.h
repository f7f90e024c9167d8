// The condition-variable registry: the process's condition variables that a
// fresh run unit must find new. A thread that ended inside a wait leaves
// its variable (and the registry's lock) in an unknown state; once no other
// thread is left, every registered variable is made afresh.
#pragma once
#include <stdint.h>
#include "os/condition_variables.h"

struct rt_condvar {
    rt_condvar* next;
    rt_condvar* prev;
    os_cond cond;
};
static_assert(sizeof(rt_condvar) == 16);

extern "C" {
// Initialises the record's condition variable (marking it valid) and links
// the record into the registry; answers os_cond_init's result.
int rt_condvar_register(rt_condvar* record);
// Unlinks the record and destroys its condition variable. A record that is
// not registered is left alone.
void rt_condvar_unregister(rt_condvar* record);
// Only when the caller is the process's one thread: re-creates the
// registry's lock and destroys and re-initialises every registered
// condition variable. With any other thread alive it does nothing.
void rt_condvar_reset_all();
}

// True while the record is linked into the registry.
bool rt_condvar_is_registered(const rt_condvar* record);

// The registry's lock, for checks that it is free.
plat_lock* rt_condvar_registry_lock();

// Start-up ("COBDIR" init step): the registry's lock and its empty list.
void rt_condvar_registry_init();
// Tidy: unlinks what is left (the records are their owners') and deletes
// the lock; harmless when the registry was never made.
void rt_condvar_registry_tidy();
