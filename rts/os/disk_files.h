// The disk file system: the default file system, built into the kernel's
// chain behind every registered one of a lower priority. It reaches the
// system only through the file services of platform/file_services.h.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "os/file_system.h"

// One locked region; the table is a doubly linked list from oldest to
// newest, unused entries chained through `next`, -1 ending every chain.
struct disk_region {
    int32_t previous;
    int32_t next;
    uint32_t offset_low, offset_high;
    uint32_t length_low, length_high;
};
static_assert(sizeof(disk_region) == 24);

enum : uint32_t {
    disk_type_unknown = 0,
    disk_type_file = 1,
    disk_type_character = 2,
    disk_type_pipe = 3,
    disk_drive_fixed = 3,
    disk_drive_remote = 4,
    disk_region_step = 100,
};

// The disk's open file (80 bytes).
struct disk_file {
    fs_open_file head;          // mount handle and last status
    uint32_t mode;              // fs_large_file when in large-file mode
    int32_t handle;             // the system's descriptor
    disk_region* regions;
    uint32_t file_type;         // disk_type_*
    uint32_t access;            // fs_access bits asked for
    uint32_t drive_type;        // disk_drive_*
    uint32_t spare1;
    uint64_t position;          // tracked position; all ones when unknown
    uint32_t capacity;          // region entries
    uint32_t count;
    int32_t newest;
    int32_t oldest;
    int32_t free_head;
    uint32_t spare2;
    uint64_t highest_locked;    // the last byte of the highest region locked
};
static_assert(sizeof(disk_file) == 80);
static_assert(offsetof(disk_file, handle) == 16 && offsetof(disk_file, position) == 40);
static_assert(offsetof(disk_file, highest_locked) == 72);

enum : uint64_t { disk_position_unknown = ~0ull };

extern const fs_record os_disk_record;

// The tunables the disk reads. The kernel owns them and fills the word
// from its constructor; while it is null every setting reads 0.
enum os_disk_setting_id : int {
    os_disk_lock_mode,
    os_disk_optimized_seeks,
    os_disk_sync_network_file_time,
    os_disk_use_lock_wait,
    os_disk_remote_64bit_access,
    os_disk_strict_file_locking,
};
extern uint32_t (*os_disk_setting)(os_disk_setting_id id);
inline uint32_t os_disk_setting_value(os_disk_setting_id id) { return os_disk_setting ? os_disk_setting(id) : 0; }

// The operations, by slot, for the files that use them.
fs_mount* disk_claim(fs_mount* handle, const char* directory);
int disk_release(fs_mount* handle);
int disk_stat(fs_mount* handle, const char* name, fs_info* info);
fs_open_file* disk_open(fs_mount* handle, const char* name, uint32_t mode, uint32_t* status);
int disk_close(fs_open_file* file);
int disk_lock(fs_open_file* file, uint32_t offset_low, uint32_t offset_high, uint32_t length_low,
              uint32_t length_high, uint32_t flags);
int disk_unlock(fs_open_file* file, uint32_t offset_low, uint32_t offset_high, uint32_t length_low,
                uint32_t length_high, uint32_t flags, int all);
int disk_find_first(fs_mount* handle, fs_search** search, const fs_name_head* name, uint32_t attributes, char* found,
                    fs_dir_entry* entry);

// Releases every recorded region; at close the table is freed too.
void disk_regions_release_all(disk_file* file, bool closing);

// The name as a system path: '/' for either separator (a double-byte
// character's trail byte is left alone). False when it does not fit.
bool disk_path(const char* name, char* out, size_t size);
enum : size_t { disk_path_size = 1024 };

// The entry filter of find_first and find-next.
bool disk_entry_passes(uint32_t attributes_wanted, uint32_t entry_attributes);

// Memory for the disk's objects, from the operating-system heaps.
void* disk_alloc(uint32_t bytes);
void* disk_realloc(void* block, uint32_t bytes);
void disk_free(void* block);
