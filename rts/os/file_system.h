// The file-system record: the operations through which every file the
// run-time opens by name is reached (disk, devices, pipes, printers, the
// load-table and mapping file systems and the others that register), and
// the records they exchange with the kernel's dispatcher. Operations report
// the run-time's status numbers (os/error_status.h), never system codes.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct fs_record;

// Two words: the file system that claimed a name and its private state.
struct fs_mount {
    const fs_record* record;
    void* state;
};
static_assert(sizeof(fs_mount) == 8);

// The head of a parsed file name (the kernel's file-name record begins
// with it): what the file systems read of the names they are given.
struct fs_name_head {
    const char* text;            // the whole name, NUL-terminated
    uint32_t text_length;
    const char* directory;       // the directory part with its final separator
    uint32_t directory_length;
    const char* rest;            // the text after the directory part
    uint32_t rest_length;
    uint32_t flags;              // fs_name_* below, and the kernel's own bits
};
static_assert(sizeof(fs_name_head) == 28);

enum : uint32_t {
    fs_name_split = 0x2,         // directory, rest and their lengths are set
    fs_name_case_blind = 0x10,   // a pattern matches names whatever their letter case
    fs_name_wildcard = 0x20,     // the name is a search pattern
    fs_name_escapes = 0x1000,    // the text marks '!' escapes in patterns: "!!" is '!', a lone '!' is dropped
};

// Filled by stat and info; word 0 is read by info only.
struct fs_info {
    uint32_t request;            // fs_info_* below
    uint32_t kind;               // fs_kind_* below
    uint32_t size_low, size_high;
    uint32_t write_low, write_high;     // times: 100-ns intervals since 1601
    uint32_t access_low, access_high;
    uint32_t creation_low, creation_high;
};
static_assert(sizeof(fs_info) == 40);

enum : uint32_t {
    fs_info_size = 0x02,
    fs_info_times = 0x04,
    fs_kind_disk = 1,
    fs_kind_directory = 2,
    fs_kind_console = 8,
    fs_kind_device = 16,         // a pipe or another character device
};

// Filled by find_first and find-next: the information record's words 1-9,
// then the attribute bits.
struct fs_dir_entry {
    uint32_t kind;
    uint32_t size_low, size_high;
    uint32_t write_low, write_high;
    uint32_t access_low, access_high;
    uint32_t creation_low, creation_high;
    uint32_t attributes;         // fs_attribute_* below
};
static_assert(sizeof(fs_dir_entry) == 40);

enum : uint32_t {
    fs_attribute_read_only = 0x01,
    fs_attribute_hidden = 0x02,
    fs_attribute_system = 0x04,
    fs_attribute_directory = 0x10,
    fs_attribute_archive = 0x20,
};

// Every open file begins so; the rest belongs to its file system. Its
// operations are called through the record in its first word.
struct fs_open_file {
    fs_mount mount;
    uint32_t status;             // the last operation's status
};
static_assert(sizeof(fs_open_file) == 12);

// Every search begins so; the rest belongs to its file system.
struct fs_search {
    // 0 found, 1 no more, 2 error
    int (*find_next)(fs_search* search, char* name, fs_dir_entry* entry);
    // 0, or 2 when the system refuses to close the search; frees the object
    int (*end)(fs_search* search);
};
static_assert(sizeof(fs_search) == 8);

// Eighteen words: seventeen operations in slot order, then the flags.
struct fs_record {
    fs_mount* (*claim)(fs_mount* handle, const char* directory);                    // 0: handle, or null
    int (*release)(fs_mount* handle);                                              // 1: clears both words
    fs_mount* (*claim_next)(fs_mount* current, fs_mount* destination);             // 2: only with fs_has_claim_next
    uint32_t (*get_flags)(fs_mount* handle);                                       // 3: optional
    const char* (*get_base)(fs_mount* handle, const char* directory);              // 4: optional
    int (*stat)(fs_mount* handle, const char* name, fs_info* info);                // 5: 0 found, 20 not
    fs_open_file* (*open)(fs_mount* handle, const char* name, uint32_t mode, uint32_t* status);   // 6
    int (*close)(fs_open_file* file);                                              // 7
    int32_t (*read)(fs_open_file* file, void* buffer, uint32_t count);             // 8: bytes, or -1
    int32_t (*write)(fs_open_file* file, const void* buffer, uint32_t count);      // 9: bytes, or -1
    uint32_t (*seek)(fs_open_file* file, uint32_t offset_low, int32_t offset_high, uint64_t* position,
                     int method);                                                  // 10: low word of the position
    int (*lock)(fs_open_file* file, uint32_t offset_low, uint32_t offset_high, uint32_t length_low,
                uint32_t length_high, uint32_t flags);                             // 11
    int (*unlock)(fs_open_file* file, uint32_t offset_low, uint32_t offset_high, uint32_t length_low,
                  uint32_t length_high, uint32_t flags, int all);                  // 12
    int (*info)(fs_open_file* file, fs_info* info);                                // 13
    int (*truncate)(fs_open_file* file, uint32_t size_low, uint32_t size_high);    // 14
    int (*flush)(fs_open_file* file);                                              // 15
    int (*find_first)(fs_mount* handle, fs_search** search, const fs_name_head* name, uint32_t attributes,
                      char* found, fs_dir_entry* entry);                           // 16: 0 found, 1 none, 2 not here
    uint32_t flags;                                                                // 17
};
static_assert(sizeof(fs_record) == 72);
static_assert(offsetof(fs_record, find_first) == 64);

// Flags word bits.
enum : uint32_t {
    fs_system_file_system = 0x01,   // disk, device, pipe, printer
    fs_has_claim_next = 0x08,
    fs_not_kept = 0x10,             // directory lists release its handles at once
    fs_last = 0x20,                 // once it has claimed a name, no later file system is tried
};

// Open mode bits.
enum : uint32_t {
    fs_access = 0x003,              // 1 read, 2 write, 3 both
    fs_access_read = 0x001,
    fs_access_write = 0x002,
    fs_create_replace = 0x008,
    fs_large_file = 0x010,
    fs_write_through = 0x020,
    fs_open_or_create = 0x080,
    fs_share = 0x300,               // 0 all, 0x100 others may only write, 0x200 only read, 0x300 none
    fs_share_write_only = 0x100,
    fs_share_read_only = 0x200,
    fs_share_exclusive = 0x300,
    fs_large_file_if_possible = 0x400,
    fs_pad_console_input = 0x8000,
    // Internal: the disk makes the file anew, owner-only, and refuses (6)
    // a name that exists in any form; no caller's mode carries it.
    fs_create_new = 0x100000,
};

// Lock flags.
enum : uint32_t {
    fs_lock_wait = 0x04,
    fs_lock_whole_file = 0x08,
    fs_lock_test = 0x20,
};

// Find attribute flags.
enum : uint32_t {
    fs_find_by_attributes = 0x80000000,   // match the mask bits 0x01 0x02 0x04 0x10 0x20
    fs_find_full_paths = 0x40000000,
    fs_find_files = 0x01,                 // without bit 31: entry classes
    fs_find_directories = 0x02,
    fs_find_hidden_system = 0x38,
};

// The status numbers the operations use by name.
enum : uint32_t {
    fs_status_ok = 0,
    fs_status_denied = 2,
    fs_status_exists = 6,
    fs_status_too_large = 8,
    fs_status_in_use = 9,
    fs_status_bad_request = 14,
    fs_status_is_directory = 16,
    fs_status_not_found = 20,
    fs_status_no_memory = 21,
    fs_status_bad_name = 22,
    fs_status_pipe_ended = 25,
    fs_status_unmapped = 35,
};
