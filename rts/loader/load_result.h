// The result record of a locate or load request: what the locator chain
// and the loaders found, or why they found nothing. The caller lays it out
// and clears it; the trace writer reads its status and error number by
// these offsets (argument types 33 and 34).
#pragma once
#include <stddef.h>
#include <stdint.h>

struct ld_entry;

struct ld_result {
    uint32_t status;          // ld_status_* below
    uint32_t request_flags;   // ld_request_* below
    char name[260];           // the name being located, or the path being tried
    char second_name[260];    // the name that caused an error
    uint32_t error;           // the run-time error number (0 none)
    ld_entry* found;          // the program found; with ld_request_skip_found, the entry to pass over
    uint32_t kind;            // the file kind a probe found (status 6)
};
static_assert(sizeof(ld_result) == 540);
static_assert(offsetof(ld_result, status) == 0);
static_assert(offsetof(ld_result, request_flags) == 4);
static_assert(offsetof(ld_result, name) == 8);
static_assert(offsetof(ld_result, second_name) == 268);
static_assert(offsetof(ld_result, error) == 528);
static_assert(offsetof(ld_result, found) == 532);
static_assert(offsetof(ld_result, kind) == 536);

enum : uint32_t {
    ld_status_none = 0,
    ld_status_error = 2,
    ld_status_not_found = 3,
    ld_status_late_bound = 4,   // the locator left its real routine in the thread area: call that instead
    ld_status_duplicate_loading = 5,
    ld_status_probed = 6,
};

enum : uint32_t {
    ld_request_probe = 0x1,          // find and report the kind without loading
    ld_request_skip_found = 0x4,     // `found` is an entry to pass over
    ld_request_executable_only = 0x10,   // a file that is not executable is an error
    ld_request_by_name = 0x10000,    // a plain resolution by name
    ld_request_no_disk = 0x10000000, // the disk search passes the request over
};

enum : uint32_t { ld_name_limit = 259 };   // the longest name a record keeps
