// The file-system chain: the registered file systems in ascending
// priority, the disk built in at priority 32, and the operations that walk
// it with a name until a file system answers. One read-write lock guards
// the chain (readers while walking, the writer while registering or
// removing); it admits a reader that already reads, so a file system may
// walk the chain again from inside its claim.
#pragma once
#include <stdint.h>
#include "kernel/file_name_records.h"
#include "os/file_system.h"

struct fs_chain_node {
    fs_chain_node* next;
    uint32_t priority;
    const fs_record* record;
};
static_assert(sizeof(fs_chain_node) == 12);

enum : uint32_t { fs_disk_priority = 32 };

extern "C" {
// Raises run-time error 105 when no node can be had.
fs_chain_node* fs_register(const fs_record* record, uint32_t priority);
// The disk's node, and a node that is not in the chain, are left alone.
void fs_unregister(fs_chain_node* node);
// The instance filled by the first file system that claims the directory
// part, or null.
fs_mount* fs_first(fs_mount* instance, const char* directory);
// The next location of the name: the claimed file system's claim_next when
// it has one, else (unless it is marked last) the file systems after it.
// With no result instance (or the instance itself) the instance is
// replaced in place, and released when nothing more claims the name;
// with one, the instance stays as it is.
fs_mount* fs_next(fs_mount* instance, fs_mount* result, const char* directory);
int fs_release(fs_mount* instance);

// The first file system whose open succeeds; statuses 0, 20 and 27 pass
// the name on. *status: the final status (22 when the name cannot be split).
fs_open_file* fs_open(rt_fname* name, uint32_t mode, uint32_t* status);
// 0 with the information of the first stat that finds the name, else 20.
int fs_stat(const char* name, fs_info* info);
int fs_is_directory(const char* name);
// The first find_first that does not answer 2; 2 when the name cannot be
// split or no file system answers.
int fs_find_first(fs_search** search, rt_fname* name, uint32_t attributes, char* found, fs_dir_entry* entry);
}

// A start-up's registration kept in `node`: registers the record unless
// `node` holds one already.
void fs_register_held(fs_chain_node*& node, const fs_record* record, uint32_t priority);
// Its tidy: takes the registration `node` holds out of the chain and clears
// `node`; answers whether there was one (harmless when start-up never
// registered the record).
bool fs_unregister_held(fs_chain_node*& node);

// The same search for a name given as text (the directory routines' hook).
int fs_find_first_name(fs_search** search, const char* name, uint32_t attributes, char* found, fs_dir_entry* entry);

// Test aids: the chain's records in order, and the count.
uint32_t fs_chain_records(const fs_record** out, uint32_t capacity);
