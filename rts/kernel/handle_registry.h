// Handle registries: the live set of one family of handles (open files,
// directory scans, ...) that callers give back as plain addresses.
//
// A handle is checked by membership in the set, under the registry lock,
// and the object is never read before it is found there. An object in use
// is pinned by a count of calls in progress; retiring it makes later
// acquires fail, and it is destroyed when its last pin goes. The registry
// lock is held only to look up or change the set: nothing here waits for
// anything while holding it, so a call blocked on one handle's own lock
// never stalls the others.
#pragma once
#include <stdint.h>
#include "kernel/registered_locks.h"

enum class handle_state : uint32_t {
    pinned,    // found and pinned: the caller releases it when done
    unknown,   // not in the set (never added, or destroyed already)
    closed,    // in the set but retired: it goes when its last pin does
};

struct handle_entry {
    void* object;
    uint32_t pins;
    uint8_t retired;
    uint8_t walk_due;   // marked at a walk's start, cleared when visited
    uint8_t spare[2];
};
static_assert(sizeof(handle_entry) == 12);

struct handle_registry {
    rt_lock lock;                       // guards the set
    rt_lock walk_lock;                  // one walk at a time
    void (*destroy)(void* object);      // runs once per object, outside the lock
    handle_entry* entries;
    uint32_t count;
    uint32_t capacity;
};

// Makes the registry empty and registers its locks; `destroy` may be null.
void handle_registry_init(handle_registry* reg, void (*destroy)(void* object));
// Forgets every entry (the owner has closed what it needs to) and deletes
// the locks. No other thread may use the registry any more.
void handle_registry_tidy(handle_registry* reg);

// Adds a live object. False when it is there already or memory ran out.
bool handle_registry_add(handle_registry* reg, void* object);
// Pins a live object; `closed` and `unknown` pin nothing.
handle_state handle_registry_acquire(handle_registry* reg, const void* handle);
// Drops one pin taken by acquire or retire; the last pin of a retired
// object removes it from the set and destroys it.
void handle_registry_release(handle_registry* reg, const void* handle);
// Retires a live object and pins it for the caller, who is the only one
// to get `pinned` for it: the caller closes it and releases the pin.
// A second retire answers `closed`.
handle_state handle_registry_retire(handle_registry* reg, const void* handle);

// For a retirer whose object's memory goes when it returns, whatever
// happens (an owner chain being released): waits, outside the lock, until
// the caller's pin is the only one left, then takes the entry out of the
// set without destroying it.
void handle_registry_withdraw(handle_registry* reg, const void* handle);

// Visits every object that is live and not retired when the walk starts,
// each pinned and outside the registry lock, until `visit` answers false.
// A visitor may retire the object it visits; it must not walk the same
// registry. Answers the number of objects visited.
uint32_t handle_registry_walk(handle_registry* reg, bool (*visit)(void* object, void* context), void* context);

// The number of objects in the set, retired ones included.
uint32_t handle_registry_count(handle_registry* reg);
