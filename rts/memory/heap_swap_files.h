// Swap-backed virtual files: read-write byte spaces whose changed pages,
// when the cache evicts them, go to two swap files shared by every such
// file of the process: a page swap file of 64 KiB slots and an index swap
// file of 2,056-byte slots (one stored index block each). Free slots are
// kept in a bitmap per swap file that grows by doubling.
//
// A swap file is only ever created new under a fresh name, owner-only: a
// file or link planted under the chosen name is never opened. Both files
// are deleted when the last swap-backed file closes. Like the cache, all
// of this is unlocked and runs under the callers' virtual-file lock.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "memory/virtual_file_cache.h"

struct fs_open_file;

enum : uint32_t {
    vfile_block_pages = 256,
    vfile_swap_key = 240,
    vfile_directory_key = 241,
    vfile_swap_name_key = 238,
    vfile_bitmap_key = 239,
    vfile_block_changed = 0x1,
    vfile_swap_name_attempts = 16,   // fresh names tried before a swap file is given up
};

// An index block: the page-file slots of 256 pages (vfile_no_slot for
// none) and the number in use; its stored form is these 2,056 bytes.
struct vfile_index_block {
    uint64_t slots[vfile_block_pages];
    uint64_t used;
};
static_assert(sizeof(vfile_index_block) == 2056);

// The swap-backed record.
struct vfile_swap {
    vfile common;
    uint64_t* directory;            // 256 index-file slots, one per index block
    vfile_index_block held;
    uint32_t held_flags;            // vfile_block_changed
    uint32_t held_number;           // 0-255
    uint32_t stored_blocks;         // directory entries in use
};

// One swap file.
struct vfile_swap_file {
    char* name;                     // 260 bytes, while the file exists
    uint32_t* bitmap;               // one bit per slot, 1 = free
    uint64_t words;                 // the bitmap's length in 32-bit words
    uint64_t lowest;                // the lowest word that may hold a free bit
    uint64_t free_slots;
    uint32_t slot_size;
    uint32_t initial_words;
    fs_open_file* file;             // null while not open
};

// The two swap files.
extern vfile_swap_file vfile_page_swap;
extern vfile_swap_file vfile_index_swap;

// Where a swap file's name comes from; tests put their own in place.
struct vfile_swap_services {
    // A fresh name (260 bytes) that no file holds: 1, or 0 when none can be made.
    int (*choose_name)(char* name);
};
extern const vfile_swap_services vfile_swap_system;
extern vfile_swap_services vfile_swap_needs;

extern "C" {
// A new swap-backed file, status byte "0"; null with "9" when memory runs out.
vfile* vfile_create_swap(uint8_t* status);
}

// The number of swap-backed files in existence.
uint32_t vfile_swap_open_count();
// A slot of the swap file, as a byte position. Opens or grows the file
// when none is free: run-time error 106 when it cannot be named, opened
// or grown further, 105 (the file closed first) when the bitmap cannot
// grow.
uint64_t vfile_slot_alloc(vfile_swap_file& swap);
void vfile_slot_return(vfile_swap_file& swap, uint64_t position);
// Closes and deletes the swap file and frees its name and bitmap.
void vfile_swap_file_end(vfile_swap_file& swap);
