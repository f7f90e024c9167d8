// The bridge to the database file module "kqdbfh": names beginning
// "sql://" reach the module's table (tarnrun/dbfh_module.h) through a file
// system of the chain at priority 48 and through the name operations
// below, which fill dbfh_names and dbfh_files (filename_settings.h) while
// the bridge is registered. The module is looked for once, on first need.
#pragma once
#include <stdint.h>
#include "os/file_system.h"

enum : uint32_t {
    dbfh_priority = 48,
    dbfh_status_failed = 0x3904,   // 9/004: not a usable database name, or no module
    dbfh_trace_fsys = 0x200,       // the trace property "FSYS"
    dbfh_search_key = 447,         // memory key of the search records
};

// The sub-events of the bridge's trace events: the operation forwarded.
enum : uint32_t {
    dbfh_trace_stat = 19,
    dbfh_trace_find_first = 21,
    dbfh_trace_find_next = 22,
    dbfh_trace_end_search = 23,
};

// Loads the module once (under the bridge's lock) and runs its start-up
// entry; answers whether its table is present. A call made while the
// module starts (from inside its start-up, on the loading thread) answers
// false.
bool dbfh_available();

// Start-up: the file system at priority 48 and the words of dbfh_names and
// dbfh_files. Tidy: both removed, and the module forgotten (the binder
// frees it later in the tidy); harmless when start-up never ran.
void dbfh_register();
void dbfh_unregister();

// The name operations: 1 for a name that does not begin "sql://" (neither
// name, for the two-name operations), 9/004 (dbfh_status_failed) when the
// module is absent, else the module's status.
uint32_t dbfh_rename(const char* old_name, const char* new_name, int same_directory);
uint32_t dbfh_make_dir(const char* name);
uint32_t dbfh_remove_dir(const char* name);
uint32_t dbfh_delete(const char* name);
uint32_t dbfh_copy(const char* name, const char* name2, void* data, uint32_t length);
uint32_t dbfh_info(const char* name, void* data, uint32_t length, uint32_t* result);
// 0x4000 a directory, 0x8000 a file, 0 not a database name or no answer.
uint32_t dbfh_kind(const char* name);

// The module splits the name; its three parts are stored one after the
// other, each with its NUL, in the buffer (at least 3 × 260 bytes), and
// each address given receives the start of its part. 0, the module's
// error, or 1 when the name is no database name or the module is absent.
int dbfh_split(const char* name, char* buffer, char** directory, char** base, char** extension);
// The full name of `name` under the "sql://" path into the target; 0, or 1
// when the path lacks the prefix, the module is absent or it cannot compose.
int dbfh_name_compose(const char* path, const char* name, char* target, int length);
// The module's internal form of the name into the target; *cursor (when
// given) is moved past what was taken. 0, or 1 as for compose.
int dbfh_name_map(const char* name, char* target, int capacity, const char** cursor);

extern const fs_record dbfh_record;
