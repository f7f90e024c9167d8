// The run-time's own files along the program directories: the
// pseudo-directory "$COBDIR" as the file-system chain expands it, one
// instance (one directory) after another in chain order.
#pragma once
#include <stdint.h>
#include "kernel/file_streams.h"
#include "tarnrun/export.h"

enum : unsigned { mem_key_cobdir_locate = 195 };

extern "C" {
// The buffer (of at least 260 bytes), null for a null buffer: with
// `resolve`, the base directory of the first file system claiming
// "$COBDIR" (empty when none does), else "$COBDIR"; then the name joined
// to it. A result past 259 characters raises run-time error 188.
TARNRUN_EXPORT char* rt_cobdir_path(const char* name, char* buffer, int resolve);
// A stream on "$COBDIR/name" from the first instance under which it opens
// in `mode` (fs_stream_open's modes), or null; the buffer (260 bytes, may
// be null) then receives that instance's base directory joined with the name.
TARNRUN_EXPORT fs_stream* rt_cobdir_open(const char* name, char* resolved, const char* mode);
// Each instance under which "$COBDIR/name" exists gives its base directory
// joined with the name, the suffix appended: the first, or with `all`
// every one, separated by ";". A new text (memory key 195, freed with
// mem_free_core), or null when there is none. No memory: error 105.
TARNRUN_EXPORT char* rt_cobdir_locate(const char* name, const char* suffix, int all);
}
