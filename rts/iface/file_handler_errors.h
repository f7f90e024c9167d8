// The file handler's last-error code: two words of the run-time area,
// set in the area of a marked caller and in the calling thread's.
#pragma once
#include <stdint.h>
#include "tarnrun/export.h"

struct rt_thread_area;

extern "C" {
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void kQ_fh_set_lasterror(uint32_t code);
}

// The marked caller's run-time area, or null: what a routine that COBOL
// called asks of its own return address (call it from that routine itself).
rt_thread_area* fh_marked_caller_area(uint32_t block);
// Stores the code in both words of the marked area (when not null) and of
// the calling thread's area.
void fh_last_error_store(rt_thread_area* marked, uint32_t code);
