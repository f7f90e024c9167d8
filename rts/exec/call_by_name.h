// CALL by name: a caller names a program and the locator chain finds it;
// the entry it answers is then entered as its load-table entry asks (its
// own handler, or the generic COBOL call). The outermost CBL_CALL of a
// thread is the thread's program-level stop point. Also the call-through
// routines that _kQfindp answers for entries that are not natively
// callable, and the finding and starting of programs for other parts of
// execution control.
#pragma once
#include <stdint.h>
#include "kernel/thread_data.h"
#include "loader/load_result.h"
#include "loader/load_table.h"
#include "tarnrun/export.h"

// The count descriptor of a call (8 bytes, in the caller's frame): the
// short form of a parameter descriptor, whose flags lack the valid bit, so
// every argument is one word.
struct xe_count_descriptor {
    uint32_t count;   // the low 16 bits count
    uint32_t flags;   // 0
};
static_assert(sizeof(xe_count_descriptor) == 8);

// CBL_CALL's flags.
enum : uint32_t {
    xe_call_pass_count = 0x00000001,   // the callee finds the count in dyn_call_descriptor
    xe_call_flags_stated = 0x00000002, // clear on entry: CBL_CALL states them itself
    xe_call_withhold = 0x80000000,     // nested: a handler entry gets no descriptor
};

// Entry flags read here.
enum : uint32_t {
    xe_entry_handler = 0x80000000,     // `address` is handler(area, entry, count, arguments)
    xe_entry_cobol = 0x40000000,       // `address` is entered through the generic COBOL call
};

// Kind codes (kind operation 13) of shared-library program entries, which
// are natively callable though they carry neither entry bit.
enum : int {
    xe_kind_library = 2,
    xe_kind_own_library = 3,   // an entry of the run-time's own library
};

enum : uint32_t {
    xe_name_buffer = 260,              // a name with its NUL must fit
    xe_resume_reason = 3,              // top_call_resume's second argument
};

// A kind's handler (entry flag bit 31).
typedef uint32_t (*xe_handler_routine)(rt_thread_area* area, ld_entry* entry, uint32_t count,
                                       const uint32_t* arguments);
// Kind operation 3: the entry's index (-1 without one) and call-information flags (0x02: indexed).
typedef void (*xe_call_information_routine)(rt_thread_area* area, ld_entry* entry, int32_t* index, uint8_t* flags);
// Kind operation 12: the call of an entry through its program's own dispatcher.
typedef uint64_t (*xe_kind_call_routine)(rt_thread_area* area, ld_entry* entry, int32_t index, uint32_t count,
                                         const uint32_t* arguments);
enum : uint8_t { xe_call_info_indexed = 0x02 };

extern "C" {
// The library routine: flags, count and reserved are passed by value, the
// arguments are `count` words (addresses of BY REFERENCE parameters).
// Answers the called program's return value; a name that is not found
// raises its load error (173), a non-zero `reserved` 181.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_CALL(const char* name, uint32_t flags, uint32_t count,
                                                      uint32_t reserved, const uint32_t* arguments);
TARNRUN_EXPORT int cobcall(const char* name, int argc, void** argv);
// cobcall, then the cancel of the name: the next cobfunc finds it afresh.
TARNRUN_EXPORT int cobfunc(const char* name, int argc, void** argv);
// A procedure pointer called through the generic COBOL call; no lookup, no trace, no stop point.
TARNRUN_EXPORT int64_t cobcallpp(void* routine, int argc, void** argv);
// Only resolves: the entry of the COBOL text name (ended by a space or a
// NUL), or null. Raises nothing.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL ld_entry* kQ_call2(const char* name);

// Ordinal 881: the locator chain with request 0x10000 (a null request
// block: one of its own). A name of 260 characters or more is not found.
ld_entry* xe_locate_name(rt_thread_area* area, const char* name, ld_result* request);
// Ordinal 882: resolve and enter with call flags 0.
uint32_t xe_call_name(rt_thread_area* area, const char* name, uint32_t count, const uint32_t* arguments);
// Ordinal 889: enter an entry already resolved.
uint64_t xe_call_entry(rt_thread_area* area, ld_entry* entry, uint32_t count, const uint32_t* arguments);

// The program of the name, loaded when needed, as CALL finds it; null with
// the request's error number in `error` (may be null) when none is found.
ld_entry* call_find_program(rt_thread_area* area, const char* name, ld_result* error);
// Entered through call_with_argument_vector with no arguments: enters the
// area's start_entry with none and answers its result.
uint64_t call_start_program();

// The call-through routines: entered as the target would be (AL the
// argument-word count, the arguments on the stack, removed by the caller);
// the target is the calling thread's call fields. The indexed one enters
// through kind operation 12.
void xe_call_through_plain();
void xe_call_through_indexed();
// Their bodies.
uint64_t xe_call_through_enter(uint32_t count, const uint32_t* arguments);
uint64_t xe_call_through_indexed_enter(uint32_t count, const uint32_t* arguments);
}

// The routine _kQfindp answers for an entry that is not natively callable
// (or for any entry, with `through_control`), with the entry, its name and
// index stored in the thread's call fields (ld_program_needs.call_through).
void* xe_call_through_for(rt_thread_area* area, ld_entry* entry, const char* name, uint32_t through_control);

// What CALL takes from beside it: cancel_by_name.cpp fills the cancel.
struct xe_call_hooks {
    int (*cancel)(const char* name);   // cobfunc's cancel of the name
};
extern xe_call_hooks xe_call_needs;
