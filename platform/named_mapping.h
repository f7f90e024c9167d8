// Named shared-memory segments: memory that processes of one user map
// under a common name. Names follow named_objects.h ("Global\<rest>",
// "Local\<rest>", never a path), under a space of their own:
//     "/tarnrun-<uid>-[<scope>-]ml-<rest>"   (Local)
//     "/tarnrun-<uid>-[<scope>-]mg-<rest>"   (Global)
//
// A segment is created owner-only (0600) and exclusively; an opener uses
// only a segment that this user owns and that grants nothing to group or
// others. It lives while a handle to it is open: each handle holds a
// shared lock on it, the last close removes it, and a segment whose
// holders have all ended is found stale, removed and reported as absent.
// A handle inherited across fork() may be closed in the child, which then
// gives up only the child's view. The debugger's segments
// (plat_named_debug_group) follow named_objects.h's rule for its objects.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "named_objects.h"

struct plat_mapping;

// Creates a segment of `size` bytes (zeroed); plat_named_taken when the
// name is in use.
plat_named_result plat_named_mapping_create(const char* name, size_t size, plat_mapping** out,
                                            plat_named_share share = plat_named_private);
// Opens an existing segment at its own size.
plat_named_result plat_named_mapping_open(const char* name, plat_mapping** out,
                                          plat_named_share share = plat_named_private);
void plat_named_mapping_close(plat_mapping* mapping);

void* plat_named_mapping_address(const plat_mapping* mapping);
size_t plat_named_mapping_size(const plat_mapping* mapping);
// The descriptor of the segment the handle holds open.
int plat_named_mapping_descriptor(const plat_mapping* mapping);

// The shared-memory object name for `name` (with its NUL); false for a
// refused name.
bool plat_named_mapping_object_name(const char* name, char* out, size_t size,
                                    plat_named_share share = plat_named_private);
