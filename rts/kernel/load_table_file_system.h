// The load-table file system: the first file system of the chain
// (priority 0). It claims names without a directory part and answers them
// from the load table: a name is a file here when a loaded unit of that
// name (a member of an open program library) can describe or open itself.
#pragma once
#include <stdint.h>
#include "kernel/thread_data.h"
#include "os/file_system.h"

extern const fs_record rt_ldtfs_record;

enum : uint32_t {
    rt_ldtfs_priority = 0,
    rt_ldtfs_flags = 0x06,
    rt_ldtfs_request = 0x4040000,   // units of program libraries, unresolved ones too
    rt_ldtfs_op_stat = 5,           // the kind-specific operations asked of a unit
    rt_ldtfs_op_open = 6,
};

// What this file system takes from the loader above the kernel, which
// fills the words from its constructor; while they are null nothing is
// found here.
struct rt_ldtfs_hooks {
    // The loaded unit of the base name with the extension as qualifier
    // among the units the request's kind bits select, or null.
    void* (*find)(rt_thread_area* area, const char* base, const char* extension, uint32_t request);
    // Runs the unit's kind-specific operation `op` with (a, b) into
    // *answer; false when its kind has none.
    bool (*operate)(rt_thread_area* area, void* unit, uint32_t op, uintptr_t a, uintptr_t b, intptr_t* answer);
};
extern rt_ldtfs_hooks rt_ldtfs_needs;

// Start-up: registers the record; tidy: removes it when registered.
void rt_ldtfs_start();
void rt_ldtfs_tidy();
