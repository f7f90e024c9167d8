// What the disk file system takes from the system: one table of routines
// over the files, locks, volumes and directories of Linux, in the manner of
// the services of a Win32 disk. Every routine answers a Win32 error code
// (platform/win32_errors.h), 0 for success. Tests put counting or failing
// fakes in place of `plat_files`, forwarding to `plat_files_system`.
//
// Share modes hold between processes that use these routines: an open
// takes shared open-file-description locks on marker bytes just below
// 2^63 - 1 (one per access it has and per access it denies) and refuses
// with 32 when another open's markers conflict. The markers are taken
// before the opposite ones are probed, under a guard byte, so two opens
// that race can both be refused but never both admitted. A write-only open
// of a regular file reads too where the file allows it, so that it can
// hold markers; one that cannot read, and a file system without these
// locks, take none and are always admitted.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Open flags.
enum : uint32_t {
    plat_open_read = 0x1,
    plat_open_write = 0x2,
    plat_open_deny_read = 0x4,      // no other open may read
    plat_open_deny_write = 0x8,     // no other open may write
    plat_open_create = 0x10,        // make the file when it is missing
    plat_open_replace = 0x20,       // make it anew, emptying one that exists
    plat_open_write_through = 0x40, // each write reaches the device before it returns
    // Make the file, owner-only (0600); refused (183) when the name exists,
    // even as a symbolic link, so nothing planted under the name is opened.
    plat_open_create_new = 0x80,
};

// Lock requests (offsets and lengths are 64-bit, length at least 1).
enum : uint32_t {
    plat_lock_take = 0x1,           // exclusive where the file is open for writing, else shared
    plat_lock_wait = 0x2,           // with take: wait until granted
    plat_lock_release = 0x4,
};

// The reserved bytes: the whole-file lock of large files and the markers.
enum : uint64_t {
    plat_lock_top = 0x7FFFFFFFFFFFFFFFull,          // 2^63 - 1
    plat_share_guard = 0x7FFFFFFFFFFFFFFEull,
    plat_share_deny_write = 0x7FFFFFFFFFFFFFFDull,
    plat_share_deny_read = 0x7FFFFFFFFFFFFFFCull,
    plat_share_write = 0x7FFFFFFFFFFFFFFBull,
    plat_share_read = 0x7FFFFFFFFFFFFFFAull,
};

enum plat_file_kind : uint32_t {
    plat_file_none = 0,
    plat_file_regular = 1,
    plat_file_directory = 2,
    plat_file_character = 3,
    plat_file_fifo = 4,
    plat_file_socket = 5,
    plat_file_other = 6,
};

// Times are file times (platform/file_times.h), UTC. Creation is the birth
// time where the file system keeps one, else the last status change.
struct plat_file_facts {
    uint32_t kind;
    uint32_t mode;            // permission bits
    uint64_t size;
    uint64_t write_time;
    uint64_t access_time;
    uint64_t creation_time;
};

struct plat_volume {
    uint32_t remote;          // 1 for a network file system
    uint32_t block_size;
    uint64_t total_blocks;
    uint64_t free_blocks;     // free to an unprivileged caller
};

// One entry of a directory search: its name and status.
struct plat_dir_entry {
    char name[256];
    plat_file_facts status;
};

struct plat_file_services {
    uint32_t (*open)(const char* path, uint32_t flags, int* fd);
    uint32_t (*close)(int fd);
    uint32_t (*read)(int fd, void* buffer, uint32_t count, uint32_t* done);
    // With `pipe` (the caller knows the descriptor is a pipe or socket), a
    // write that finds no reader answers 109 and the signal it raises is
    // blocked and consumed, so the process lives on.
    uint32_t (*write)(int fd, const void* buffer, uint32_t count, uint32_t* done, bool pipe);
    // Method 0 from the start, 1 from the current position, 2 from the end.
    uint32_t (*seek)(int fd, int64_t offset, int method, uint64_t* position);
    // 33 when another open holds a lock in the range (take without wait).
    uint32_t (*lock)(int fd, uint64_t offset, uint64_t length, uint32_t request);
    uint32_t (*truncate)(int fd, uint64_t size);
    uint32_t (*flush)(int fd);
    uint32_t (*stat)(const char* path, plat_file_facts* out);   // follows symbolic links
    uint32_t (*fstat)(int fd, plat_file_facts* out);
    uint32_t (*volume)(const char* path, plat_volume* out);
    bool (*is_console)(int fd);
    // Entries of `directory` ("" for the current one) whose names match the
    // pattern: '*' any run, '?' one character, "*.*" everything, compared
    // case-sensitively. 18 when nothing (more) matches.
    uint32_t (*find_first)(const char* directory, const char* pattern, void** search, plat_dir_entry* entry);
    uint32_t (*find_next)(void* search, plat_dir_entry* entry);
    uint32_t (*find_close)(void* search);
    void (*pause)(uint32_t ms);   // 0: give up the time slice
};

extern const plat_file_services plat_files_system;
extern plat_file_services plat_files;

// Whether the name matches the pattern, by the rules of find_first.
bool plat_name_matches(const char* pattern, const char* name);
