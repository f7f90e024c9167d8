// Segments of POSIX shared memory under a name, with the lifetime rules
// that named objects (named_objects.h) and named mappings (named_mapping.h)
// are built on. For their use only: the caller has already turned the
// user's name into the shared-memory object name.
//
// A segment is created owner-only (0600) and exclusively; an opener uses
// only a regular one that this user owns and that grants nothing to group
// or others. A segment shared with a group (a group id, not
// plat_segment_owner_only) is made 0660 with that group instead, and an
// opener also takes one of that group that grants nothing to others. Open file description locks on its first byte give the rest:
// - a creator holds a write lock from the exclusive create until the
//   segment has its size and contents, then turns it into a read lock
//   (atomically);
// - every open handle holds a read lock;
// - whoever gets a write lock knows that nobody else holds or is making the
//   segment: an opener then removes it as left over by ended processes, a
//   closer removes it as the last handle.
// A name is only ever removed under a write lock and only while the locked
// segment still has its name (st_nlink > 0), so a newer segment that took
// the name meanwhile is never removed by mistake.
#pragma once
#include <stddef.h>
#include "named_objects.h"

constexpr size_t plat_segment_name_max = 256;   // "/" and a file name of at most 255 characters
constexpr long plat_segment_owner_only = -1;    // a segment's group: none, the segment is private
constexpr long plat_segment_no_group = -2;      // the setting names no group: nothing may be made

// The group an object of `share` is shared with: for the debugger's
// objects, the id of the group that "TARNRUN_DEBUG_GROUP" names
// (plat_segment_no_group when there is none of that name), else
// plat_segment_owner_only, as for every object while the setting is
// unset or empty.
long plat_segment_share_group(plat_named_share share);

struct plat_segment {
    int fd;
    int opener_pid;   // a copy inherited across fork() shares this process's lock
    void* view;       // the whole segment, shared and writable
    size_t size;
    char object_name[plat_segment_name_max + 1];
};

// Gives a new segment its contents, under the creator's write lock and so
// before any opener can see it; false gives up, and the segment is removed.
using plat_segment_fill = bool (*)(void* view, size_t size, const void* context);

// What an opener makes of a segment it has mapped.
struct plat_segment_verdict {
    bool ready;                 // false: its creator has not finished it; look again shortly
    plat_named_result result;   // when ready: plat_named_ok takes it, anything else gives up with that
};
using plat_segment_check = plat_segment_verdict (*)(const void* view, size_t size, const void* context);

// What an opener expects of a finished segment.
struct plat_segment_expectation {
    size_t size;                // its size; 0 for whatever size it has, but not none
    bool trust_again;           // whether owner and mode are checked again once its creator is done
    plat_segment_check check;   // null to take every segment of the right size
    const void* context;        // for `check`
    long group = plat_segment_owner_only;   // the group it is shared with
};

// Creates the segment of `size` (not 0) bytes exclusively and takes its
// read lock; `fill` (may be null: the segment stays zeroed) runs first.
// plat_named_taken when the name is in use. With a `group` it is made
// 0660 with that group, which the caller must belong to.
plat_named_result plat_segment_create(const char* object_name, size_t size, plat_segment_fill fill,
                                      const void* context, plat_segment* out,
                                      long group = plat_segment_owner_only);
// Opens an existing segment and takes its read lock. One whose holders
// have all ended is removed and answered as plat_named_not_found; one that
// its creator is still making is waited for (about 5 s at most).
plat_named_result plat_segment_open(const char* object_name, const plat_segment_expectation& expect,
                                    plat_segment* out);

// Gives up the handle's descriptor and, unless `keep_view`, its view. With
// `may_remove` the segment is removed when no other handle holds it, and a
// view that stays mapped lets go of the lock that its open file keeps.
void plat_segment_release(const plat_segment& segment, bool may_remove, bool keep_view);
// Releases a handle; only its opener's process may remove the segment.
void plat_segment_close(const plat_segment& segment, bool keep_view);
