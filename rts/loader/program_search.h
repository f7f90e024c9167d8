// The program search on disk: the disk locator walks the program path
// ("$COBPATH", the executable's directory, the current program's
// directory), tries each candidate file name as given, in lower case and
// in upper case, reads its header and hands it to the loader of its file
// type. A second locator rewrites names that begin with "$" before any
// other locator sees them.
#pragma once
#include <stdint.h>
#include "loader/file_types.h"
#include "loader/locator_chain.h"
#include "tarnrun/export.h"

// What the search takes from the layer above, which fills the words from
// its constructor.
struct ld_search_hooks {
    // Composes directory, base name and extension into 260 bytes; 0, or 4
    // for a name that is not valid (the composer raises 188 for one too
    // long: the search checks lengths first).
    int (*compose)(char* target, const char* directory, const char* base, const char* extension);
    // The file handler's name mapping of a "$" name into 260 bytes; false
    // when it leaves the name as it is.
    bool (*map_name)(const char* name, char* mapped);
    // Sets a process variable ("NAME=value"): 0, or -1.
    int (*putenv)(const char* text);
};
extern ld_search_hooks ld_search_needs;

enum : uint32_t {
    ld_path_limit = 260,          // a candidate path that does not fit is not tried
    ld_path_elements_most = 2,    // the named elements of the path list
    ld_disk_locator_kind = 3,
    ld_dollar_locator_kind = 2,
    ld_disk_locator_priority = 500,
    ld_disk_request_mask = 0x10002,
};

extern "C" {
// The disk locator.
TARNRUN_EXPORT ld_entry* kQ_ld_disk_search(rt_thread_area* area, ld_name* name, uint32_t request,
                                           ld_result* result);
}
// The "$" locator: rewrites the parsed name in place and answers null.
ld_entry* ld_dollar_name_map(rt_thread_area* area, ld_name* name, uint32_t request, ld_result* result);

// Start-up: the two locators join the chain. Shut-down: the path list is
// dropped (built again at the next search).
void ld_disk_search_start();
void ld_disk_search_tidy();

// Test aid: the named elements of the path list, built when needed.
uint32_t ld_path_list(const char** out, uint32_t capacity);
