// What the file-name routines read from outside their arguments: the quoting
// and escape characters and the device switch (configuration tunables), the
// separator and double-byte rules, and the database file facility's query.
#pragma once
#include <stdint.h>

struct filename_tunables {
    char quote_char;              // filename_quote_char: '"'
    char escape_char;             // filename_escape_char: NUL (none)
    uint8_t device_detection;     // device_name_detection: on
    uint8_t reserved;
};
static_assert(sizeof(filename_tunables) == 4, "filename_tunables layout");

// The values in force: the run-time's tunables filename_quote_char,
// filename_escape_char and device_name_detection, which the kernel keeps
// side by side as this record (kernel_config_hooks.cpp points the word at
// them while the library loads; until then it points at the same initial
// values). Read at every call, never written here.
extern const filename_tunables* filename_tunables_now;
inline const filename_tunables& filename_tunables_read() { return *filename_tunables_now; }
extern const filename_tunables filename_tunables_initial;

// Both separators are accepted on input; names composed here use '/'.
inline bool filename_is_separator(char c) { return c == '\\' || c == '/'; }
constexpr char filename_separator = '/';

// Length in bytes of the character starting at s, within n bytes (n >= 1):
// 2 for a lead byte with its trail in double-byte mode, else 1.
int filename_char_length(const char* s, int n);
// True when the last of the n bytes of s is a whole character (not the
// trail byte of a double-byte character) and a separator.
bool filename_ends_with_separator(const char* s, int n);

// The database file facility, which takes names beginning "sql://". Its
// bridge (database_bridge.h) fills the words while the run-time runs; the
// branches ask dbfh_facility_ready, which loads the facility's module on
// the first call.
struct dbfh_name_ops {
    // Rewrites the directory name in the buffer (capacity in characters).
    void (*directory_to_internal)(char* buffer, int capacity);
    // Stores the list entry at *cursor in the target and advances the
    // cursor; answers true when nothing is left after it.
    bool (*list_next)(const char** cursor, char* target, int size);
    // Splits the name into the buffer; false when it refuses.
    bool (*split)(const char* name, char* buffer, char** directory, char** base, char** extension);
    // Composes the full name of `name` under the "sql://" path into the
    // target of `length` bytes; 0, or 1 when it cannot.
    int (*compose)(const char* path, const char* name, char* target, int length);
    // Loads the facility once and answers whether it is present; null
    // (a stand-in of tests) counts as present.
    bool (*available)();
};
extern dbfh_name_ops dbfh_names;
inline bool dbfh_facility_ready() { return dbfh_names.split && (!dbfh_names.available || dbfh_names.available()); }

// The facility's whole-file and directory operations on "sql://" names,
// filled beside dbfh_names by its bridge; each null word leaves such names
// to the file-system path. Results are two-byte file statuses, 0 success.
struct dbfh_file_ops {
    uint32_t (*kind)(const char* name);          // 0x4000 directory, 0x8000 file, 0 neither
    uint32_t (*remove)(const char* name);
    uint32_t (*copy)(const char* from, const char* to, void* data, uint32_t length);
    uint32_t (*rename)(const char* from, const char* to, int same_directory);
    uint32_t (*make_dir)(const char* name);
    uint32_t (*remove_dir)(const char* name);
    uint32_t (*info)(const char* name, void* data, uint32_t length, uint32_t* result);
};
extern dbfh_file_ops dbfh_files;
// True for a name of at least six characters beginning "sql://".
bool filename_is_sql(const char* name, int length);
