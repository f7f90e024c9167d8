// The locator chain: finding a name that is not yet in the load table is
// delegated to locators, routines that may find and load it, run in
// ascending priority and filtered by the request's kind and the name's
// class. The first one that answers an entry ends the walk.
//
// Locates nest (a loader resolves the externals of what it loads inside a
// locator): only a thread's outermost locate holds the chain's read lock,
// and a late-bound locator is replaced by one atomic store of its record's
// routine word, so no locate ever converts the lock.
#pragma once
#include <stdint.h>
#include "kernel/thread_data.h"
#include "loader/load_result.h"
#include "loader/load_table.h"
#include "loader/parsed_names.h"

// A locator answers the entry it found, or null with the outcome in the
// result record (status 0 to let the walk go on). Status 4 asks for the
// routine it left in the thread area's loader_late_bound to take its place.
typedef ld_entry* (*ld_locate_routine)(rt_thread_area* area, ld_name* name, uint32_t request, ld_result* result);

// 24 bytes, memory key 196.
struct ld_locator {
    ld_locator* next;
    int32_t priority;            // lower runs first
    uint32_t kind;               // the sub-event of its trace events
    uint32_t request_mask;       // the request's kind bits must all be in it
    uint32_t class_mask;         // must share a bit with the name's class
    ld_locate_routine routine;   // replaced atomically when it binds late
};
static_assert(sizeof(ld_locator) == 24);

enum : uint32_t {
    ld_request_kind_bits = 0xFF0FFF,
    mem_key_locator = 196,
};

extern "C" {
// Inserts a locator behind every one of the same or lower priority and
// answers its record; raises 105 when no memory is left.
ld_locator* ld_locator_register(int32_t priority, uint32_t kind, uint32_t request_mask, uint32_t class_mask,
                                ld_locate_routine routine);
// The entry the chain finds for the name, or null; the result record
// (cleared by the caller) says why. A name of 260 bytes or more, or one
// that no locator finds, gives status 3 (error 173 unless a locator set
// another); one that cannot be parsed gives status 2. The thread area (may
// be null) keeps the last error number.
ld_entry* ld_locate(rt_thread_area* area, const char* name, uint32_t request, ld_result* result);
}

// The chain's built-in records, which shut-down leaves in place: the
// call-by-number locator first, the default locator last.
extern ld_locator ld_call_by_number_locator;
extern ld_locator ld_default_locator;

// Shut-down: every registered record is freed, the chain goes back to its
// built-in records and its lock is closed.
void ld_locator_chain_tidy();

// The locators of this component.
ld_entry* ld_call_by_number_locate(rt_thread_area* area, ld_name* name, uint32_t request, ld_result* result);
ld_entry* ld_default_locate(rt_thread_area* area, ld_name* name, uint32_t request, ld_result* result);
void ld_call_by_number_tidy();
void ld_load_hook_tidy();
