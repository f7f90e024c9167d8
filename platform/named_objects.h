// Named events and mutexes shared between processes.
//
// A name is "Global\<rest>" or "Local\<rest>" (the prefix in any case; a
// name without one is local). It is never used as a path: each object is
// a POSIX shared-memory object of this user only,
//     "/tarnrun-<uid>-g-<rest>"   for Global names,
//     "/tarnrun-<uid>-l-<rest>"   for Local ones,
// with "\" in <rest> written as "%5C" and "%" as "%25". A rest that is
// empty, holds "/", "..", or a control character, or makes the object
// name longer than 255 characters, is refused.
//
// Objects are created owner-only (0600) and exclusively; an opener uses
// only an object that is owned by the caller's user and grants nothing to
// group or others. An object lives while a handle to it is open: every
// open handle holds a shared lock on it, the last close removes it, and an
// object whose holders have all ended (a crashed process) is found stale,
// removed, and reported as absent. A handle belongs to the process that opened it; a child that
// inherits one across fork() may use it, and closing it there releases
// only the child's view. A mutex whose handle is closed while a thread
// owns it stays owned until that thread ends, and is then abandoned for
// the object's other holders.
//
// The debugger's objects (plat_named_debug_group) are the one exception:
// while the setting "TARNRUN_DEBUG_GROUP" names a group, they live under
// "/tarnrun-g<gid>-" instead of the uid, are made 0660 with that group
// (which the caller must belong to), and an opener also takes one of that
// group that grants nothing to others; a name of no group refuses them.
// Unset or empty, they are owner-only like every other object.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "sync_objects.h"

struct plat_named;

enum plat_named_kind : uint32_t {
    plat_named_any = 0,      // for an open or exists check only
    plat_named_mutex_kind = 1,
    plat_named_event_kind = 2,
};

enum plat_named_result {
    plat_named_ok = 0,
    plat_named_not_found,
    plat_named_taken,        // create without open: the name is taken
    plat_named_wrong_kind,   // the name holds an object of another kind
    plat_named_refused,      // not owned by this user, or open to group or others
    plat_named_bad_name,
    plat_named_failed,       // a system call failed, or no memory
};

// Who may reach an object besides its owner.
enum plat_named_share : uint32_t {
    plat_named_private = 0,
    plat_named_debug_group = 1,   // the debugger link's objects
};

enum plat_named_disposition {
    plat_named_create_new,       // fails with plat_named_taken when the name is taken
    plat_named_create_or_open,   // opens an existing object of the same kind
};

// Creates (or opens) a named mutex, not owned by anyone at creation.
// `created` (may be null) tells whether this call made the object.
plat_named_result plat_named_mutex_create(const char* name, plat_named_disposition how,
                                          plat_named** out, bool* created,
                                          plat_named_share share = plat_named_private);
// Creates (or opens) a named event; the reset mode and initial state
// apply only when this call makes the object.
plat_named_result plat_named_event_create(const char* name, bool manual_reset, bool initially_set,
                                          plat_named_disposition how, plat_named** out, bool* created,
                                          plat_named_share share = plat_named_private);
// Opens an existing object; `kind` plat_named_any accepts either kind.
plat_named_result plat_named_open(const char* name, plat_named_kind kind, plat_named** out,
                                  plat_named_share share = plat_named_private);
// Whether an object of that kind exists under the name (and may be opened).
bool plat_named_exists(const char* name, plat_named_kind kind, plat_named_share share = plat_named_private);
void plat_named_close(plat_named* object);

plat_named_kind plat_named_kind_of(const plat_named* object);
// The shared record inside the object; null when the object is of the
// other kind. Valid until the object is closed.
plat_event* plat_named_event_of(plat_named* object);
plat_mutex* plat_named_mutex_of(plat_named* object);
bool plat_named_event_set(plat_named* object);   // false when it is not an event

// Writes the shared-memory object name for `name` (with its NUL) into
// `out`; false for a name that is refused, and for a debugger's object
// while the setting names no group.
bool plat_named_object_name(const char* name, char* out, size_t size, plat_named_share share = plat_named_private);

// A word that keeps the names of one test run apart from all others
// ("/tarnrun-<uid>-<scope>-g-..."): letters and digits, at most 16; empty
// (the default) for none. Returns false, changing nothing, for other text.
bool plat_named_set_scope(const char* scope);
