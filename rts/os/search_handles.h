// Directory searches for the call-by-number directory routines, reached by
// two-byte handles (high byte first, 1 the first, 0 none), and the free
// space of a drive. The table of searches is guarded by one lock, held
// across each search's find-next and end, so a handle is never used while
// another thread ends it.
//
// Entry area: byte 0 the attribute bits, bytes 1-2 the DOS time and 3-4
// the DOS date of the last write in local time (high byte first, 0 when
// not convertible), bytes 5-8 the size's low 32 bits (high byte first),
// bytes 9-268 the found name as a COBOL text of 260 bytes.
#pragma once
#include <stdint.h>
#include "os/file_system.h"

enum : uint32_t {
    os_search_slots_initial = 32,
    os_search_slots_step = 32,
    os_search_entry_size = 269,
};

// 0 found, 1 nothing (more), 2 error or unknown handle.
int os_search_first(uint8_t* handle, const char* name, uint8_t attributes, uint8_t* entry);
int os_search_next(uint8_t* handle, uint8_t* entry);
int os_search_end(uint8_t* handle);
int os_search_once(const char* name, uint8_t attributes, uint8_t* entry);
// Bytes 0-3 the free bytes, 4-7 the total bytes (each saturated at
// 0xFFFFFFFF, high byte first), of the drive in byte 1 (a space: the
// current one). 0, or 3 when the drive cannot be queried.
int os_disk_free_space(uint8_t* area);

// Start-up and tidy steps of the disk: the table is made, and at the end
// every search still open is ended and the table freed.
void os_disk_start();
void os_disk_tidy();

// What the searches take from the layers above, which fill the words from
// their constructors: the dispatcher's search of a name, the COBOL text to
// C string copy and the name-to-field copy.
struct os_search_hooks {
    int (*find_first)(fs_search** search, const char* name, uint32_t attributes, char* found, fs_dir_entry* entry);
    int (*text_to_cstr)(const char* source, int source_length, char* target, int capacity, int flags);
    int (*trim_length)(const char* name, int length, char* field, int field_length);
};
extern os_search_hooks os_search_needs;

// Test aid: the slots the table has now (0 before start and after tidy).
uint32_t os_search_capacity();
