// The database file module's side of the "sql://" names: "kqdbfh.so" in the
// library's directory exports GET_KQDBFH_FUNCS, which answers the table
// below. The library calls only these slots, with the C calling
// convention. Texts are NUL-terminated; the library never keeps a pointer
// the module hands out beyond the call that follows (a search's list stays
// until its next search_next or its search_end).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    tarnrun_dbfh_part_size = 260,     // each part of a split name, NUL included
    tarnrun_dbfh_kind_directory = 1000,
};

// Results of stat: found, not found, no access, bad name; any other value
// is a failure of the module.
enum {
    tarnrun_dbfh_found = 0,
    tarnrun_dbfh_not_found = 1,
    tarnrun_dbfh_denied = 2,
    tarnrun_dbfh_bad_name = 3,
};

// A date and time as the database keeps it: no time zone is applied.
typedef struct tarnrun_dbfh_time {
    int32_t year, month, day;         // month 1-12
    int32_t hour, minute, second;
} tarnrun_dbfh_time;

typedef struct tarnrun_dbfh_stat {
    tarnrun_dbfh_time created, accessed, written;
    uint32_t size_low, size_high;
    uint32_t kind;                    // tarnrun_dbfh_kind_directory, or any other value for a file
} tarnrun_dbfh_stat;

// The rename flag: the new name is a base name (with its extension) in the
// old name's directory.
enum { tarnrun_dbfh_rename_in_directory = 1 };

typedef struct tarnrun_dbfh_funcs {
    uint32_t size;                    // sizeof(tarnrun_dbfh_funcs): a smaller table is not used
    // Called once, when the table is first taken; 0 ready, else the module
    // is not used.
    int (*init)(void);
    int (*stat)(const char* name, tarnrun_dbfh_stat* out);
    // A search of the names under a pattern: 0 with the handle and the first
    // part of its result list, any other value for no search. A result list
    // is a run of entries, each a 4-byte length in host order and that many
    // characters (no NUL); an entry names a database file or directory.
    int (*search_open)(const char* pattern, uint32_t attributes, void** handle, const char** list,
                       uint32_t* list_length);
    // The next part of the list: 0 with more entries, any other value at the end.
    int (*search_next)(void* handle, const char** list, uint32_t* list_length);
    int (*search_end)(void* handle);
    // The name operations answer file statuses: 0 success.
    uint32_t (*rename)(const char* old_name, const char* new_name, uint32_t flags);
    uint32_t (*make_dir)(const char* name);
    uint32_t (*remove_dir)(const char* name);
    uint32_t (*remove)(const char* name);
    uint32_t (*copy)(const char* from, const char* to, void* data, uint32_t length);
    uint32_t (*info)(const char* name, void* data, uint32_t length, uint32_t* result);
    // Splits the name into its directory, base name and extension, each
    // into tarnrun_dbfh_part_size bytes; 0, or the module's error.
    int (*split)(const char* name, char* directory, char* base, char* extension);
    // The full name of `name` (base name and extension) under the path,
    // into the target of `length` bytes; 0, or any other value when it
    // cannot.
    int (*compose)(const char* path, const char* name, char* target, int32_t length);
    // The internal form of the name at *cursor (a name or the rest of a
    // search list) into the target of `capacity` bytes; *cursor is moved
    // past what was taken. 0, or any other value when it cannot.
    int (*map)(const char* name, char* target, int32_t capacity, const char** cursor);
} tarnrun_dbfh_funcs;

typedef const tarnrun_dbfh_funcs* (*tarnrun_get_dbfh_funcs)(void);

#ifdef __cplusplus
}
#endif
