// The bridge to the optional intermediate-code module: the loader of the
// "int" file types, which binds the module's own loader on its first call
// and puts it in its place, the forwarders of the module's routines, and
// the resolver of dynamic references that execution control calls.
#pragma once
#include <stdint.h>
#include "loader/file_types.h"
#include "tarnrun/tarnrun.h"

enum : uint32_t {
    ld_int_forward_run = 0,        // _kQiD7B5
    ld_int_forward_cycle = 1,      // kQ_xe_onecycle
    ld_int_forward_query = 2,      // cob_db_runquery
    ld_int_forward_count = 3,
};

extern "C" {
// The module's routines, with the caller's arguments and result unchanged.
// A missing module or routine raises 164 naming the module; the query
// answers 173 instead.
TARNRUN_EXPORT int _kQiD7B5(TARNRUN_ANY_ARGUMENTS);
TARNRUN_EXPORT int kQ_xe_onecycle(TARNRUN_ANY_ARGUMENTS);
// The routine forwarder `index` jumps to, bound now when its cell is empty.
void* ld_int_forward_target(uint32_t index);
}

// The loader of both "int" rows. On its first call it binds the module's
// "kQt_ld_int_load", leaves it in the thread area and answers null with
// status 4, so that the search installs it as the types' loader. Without
// the module or the routine it records status 2, error 164 and the
// module's name, which the caller raises (the search is not left by a
// raise while it holds the registry).
ld_entry* ld_int_loader(rt_thread_area* area, ld_search* search);

// The dynamic-reference resolver that execution control calls for an
// entry of intermediate code: binds "kQt_xe_int_drt_resolve" on first use
// (164 naming the module when it is missing) and calls it with the
// program, the entry, the argument, 0, 4, 0, 0.
void* ld_int_reference_resolve(void* program, void* entry, void* argument);
