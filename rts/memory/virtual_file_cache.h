// The virtual-file page cache: virtual files are byte spaces addressed by a
// 32-bit position (high 16 bits the page number, low 16 bits the offset in
// the page) whose 64 KiB pages share one process-wide cache with
// least-recently-used replacement. Each file supplies the operations that
// load a page and write a changed page back (heap_swap_files.h,
// file_views.h).
//
// The cache, the swap files and their scratch index block are unlocked:
// every call comes under the virtual-file lock of the library routines
// that call it, stream transfers included. No operation lets an access
// run past position 2^32: one that would is refused before anything is
// touched.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

struct vfile;
struct vfile_page;

// The operations of one kind of virtual file, in this order.
struct vfile_ops {
    // The page's cache page, or null: with *error 1 on failure, else the
    // page holds no data (a reader leaves those bytes of its destination).
    vfile_page* (*load_page)(vfile* file, uint32_t page, int for_read, uint32_t* error);
    int (*write_back)(vfile_page* page);    // non-zero on success
    void (*close_backing)(vfile* file);
    void (*free_record)(vfile* file);
};
static_assert(sizeof(vfile_ops) == 16);

// The record every virtual file begins with.
struct vfile {
    vfile* next;                // list links of the library routines
    vfile* previous;
    const vfile_ops* ops;
    vfile_page* pages;          // this file's pages, most recently used first
    uint8_t* status;            // the caller's status byte: '9' while an operation runs, '0' after
    uint32_t user;              // a word of the library routines, cleared at creation
};
static_assert(sizeof(vfile) == 24);

enum : uint32_t {
    vfile_page_size = 0x10000,
    vfile_page_key = 352,
    vfile_page_changed = 0x1,
    vfile_limit_default = 64,
    vfile_limit_least = 2,      // a copy holds a page of each file
};
enum : uint64_t { vfile_no_slot = ~0ull };

// A cache page: its header, then the 65,536 data bytes.
struct vfile_page {
    vfile* owner;
    vfile_page* file_previous;
    vfile_page* file_next;
    vfile_page* previous;       // the global list, or the free list (next only)
    vfile_page* next;
    uint32_t flags;             // vfile_page_changed
    uint32_t number;
    uint64_t slot;              // its place in the page swap file; vfile_no_slot for none
    uint8_t data[vfile_page_size];
};
static_assert(offsetof(vfile_page, slot) == 28 && offsetof(vfile_page, data) == 36);

// The byte ranges of the library routines' copies.
struct vfile_target {
    vfile* file;
    uint32_t position;
    uint32_t length;
};
static_assert(sizeof(vfile_target) == 12);

extern "C" {
// The page's data at its heads of both lists, produced by the file's load
// operation when it is not cached; for writing (for_read 0) it is marked
// changed. Null as the load operation answers (*error tells which null).
uint8_t* vfile_page_get(vfile* file, uint32_t page, int for_read, uint32_t* error);
// A free page, a new one below the limit, or the least recently used page
// (written back first when changed; null when that fails) taken from its
// file. The page belongs to no list.
vfile_page* vfile_page_alloc();
void vfile_page_free(vfile_page* page);
// Ends the file: its pages go to the free list unwritten, then its close
// backing and free record operations run.
void vfile_release_pages(vfile* file);

// 0 done, 1 when a page cannot be had (or the range passes 2^32).
int vfile_read(vfile* file, uint32_t position, uint32_t length, void* destination);
int vfile_write(vfile* file, uint32_t position, uint32_t length, const void* source);
// 1 on success, 0 when a page cannot be had (or a range passes 2^32).
int vfile_copy(vfile* source, uint32_t position, const vfile_target* target);
// Stream transfers straight into or out of the pages: 1 on success, 0 when
// a page cannot be had, the stream fails or the range passes 2^32. Bytes
// of pages without data go out as zeros.
int vfile_copy_in(vfile* file, uint32_t position, uint32_t length, FILE* stream);
int vfile_copy_out(vfile* file, uint32_t position, uint32_t length, FILE* stream);

// Shut-down: frees every page and resets the count.
void vfile_cache_term();
}

// The page limit (default 64; never below 2), and the pages allocated.
void vfile_cache_set_limit(uint32_t pages);
uint32_t vfile_cache_limit();
uint32_t vfile_cache_page_count();
