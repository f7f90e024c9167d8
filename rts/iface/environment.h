// The run-time environment: the run-time's own table of variables in front
// of the process environment, the listeners that may supply or override a
// value, and the C interface to them (cobgetenv, cobputenv, cobrescanenv).
//
// Names are compared without regard to case (ASCII and Windows-1252
// letters): "path" and "PATH" are one variable. In the process environment
// the name spelt exactly as given is used first, else the first variable
// whose name folds equal. Names that begin with "=" (per-drive variables
// such as "=C:") live in the table only. Every lookup, change and listener
// call happens under the environment lock.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "tarnrun/tarnrun.h"   // cobgetenv, cobputenv, cobrescanenv

// One allocation: this header, then "name", NUL, "value", NUL.
struct env_entry {
    char* name;
    char* value;
    uint32_t name_length;
    uint32_t value_length;
    uint32_t flags;
};
static_assert(sizeof(env_entry) == 20);
static_assert(offsetof(env_entry, value) == 4);
static_assert(offsetof(env_entry, name_length) == 8);
static_assert(offsetof(env_entry, value_length) == 12);
static_assert(offsetof(env_entry, flags) == 16);

enum : uint32_t {
    env_entry_saved = 0x1,        // held by a program's save list: the table never frees it
    env_entry_was_absent = 0x2,   // the variable was not set when it was saved
};

enum : int32_t {
    env_event_lookup = 1,    // name and length; a listener answers by setting value
    env_event_rescan = 2,    // no name
    env_event_changed = 3,   // a program set the variable: name, length and the new value
};

// What a listener receives. A value answered to a lookup stays the
// listener's own: the lookup hands it on (or a copy of it) and never frees it.
struct env_event {
    int32_t event;
    const char* name;
    uint32_t length;
    const char* value;
};
static_assert(sizeof(env_event) == 16);
static_assert(offsetof(env_event, length) == 8);
static_assert(offsetof(env_event, value) == 12);

// Called with the environment lock held: a listener must not call the
// routines of this header. The context is the listener's own zeroed area;
// the result is not examined.
typedef int (*env_listener_proc)(env_event* record, void* context);

enum : uint32_t {
    env_lookup_copy = 0x1,   // answer a copy that the caller releases with cf_object_release
    env_lookup_quiet = 0x2,  // answer null instead of raising when memory runs out
};

// Memory keys of the environment's blocks.
enum : uint32_t {
    mem_key_env_entry = 370,
    mem_key_env_table = 371,
    mem_key_env_copy = 372,
    mem_key_env_listener = 373,
};

extern "C" {
// The first value a listener answers, else the process environment's
// (entered into the table), or null when the variable is not set. Without
// env_lookup_copy the text stays valid for the life of the process: a
// change of the variable makes a new entry and keeps the old one. Raises
// run-time error 105 when memory runs out, unless env_lookup_quiet.
char* rts_env_lookup(const char* name, uint32_t flags);
// Releases a copy answered by rts_env_lookup; null is allowed.
void cf_object_release(void* object);
}

// The environment lock itself, for a caller that runs several lookups as
// one step. It is recursive; nothing under it may call the file-system
// chain or a locator, and a run-time error is raised only after leaving it.
void env_lock_enter();
void env_lock_leave();
// What rts_env_lookup answers without a copy (a listener's value first),
// for a caller that holds the lock: the text stays valid while it does.
// *value is null when the variable is not set. Answers false when memory
// runs out, where rts_env_lookup would raise 105.
bool env_lookup_held(const char* name, const char** value);

// Adds a listener with a zeroed context of `context_size` bytes; listeners
// are called by ascending priority, equal priorities in the order added.
// Answers the listener's handle (the address of its context), or null when
// memory runs out.
void* env_listener_add(env_listener_proc procedure, uint32_t context_size, int32_t priority);
// Answers 0, or -1 for a handle that is not a live listener's.
int env_listener_remove(void* handle);

// Routine words that later components fill in; null until then.
// Called by cobgetenv with the initialisation level 3.
extern void (*env_init_on_demand)(int level);
// Called by cobputenv under the lock before a variable changes, with its
// present entry (null when it is not set), for programs whose environment
// changes are undone when they end.
extern void (*env_save_hook)(env_entry* present, const char* name, uint32_t name_length);

// For the program-level isolation (environment_isolation.cpp): a marker of
// a variable that was not set (flags saved and was-absent; null when no
// memory is left), and the restore of a saved entry or marker under the
// lock (the process environment too), which hands the entry back to the
// table or frees the marker.
env_entry* env_absent_marker(const char* name, uint32_t name_length);
void env_restore_saved(env_entry* saved);
