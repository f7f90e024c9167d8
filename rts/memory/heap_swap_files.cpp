// Swap-backed virtual files and their two swap files. A slot position is
// a 64-bit byte offset and every bitmap size is reckoned in 64 bits, so
// no count wraps before the largest size refuses it.
#include "memory/heap_swap_files.h"
#include "kernel/file_name_records.h"
#include "kernel/file_system_chain.h"
#include "kernel/run_time_errors.h"
#include "memory/memory.h"
#include "os/file_operations.h"
#include "os/file_system.h"
#include "os/process_services.h"
#include <string.h>

vfile_swap_file vfile_page_swap = {nullptr, nullptr, 0, 0, 0, vfile_page_size, 256, nullptr};
vfile_swap_file vfile_index_swap = {nullptr, nullptr, 0, 0, 0, sizeof(vfile_index_block), 32, nullptr};

namespace {

// The block used to update an index block that is not the held one.
vfile_index_block scratch;
uint32_t open_count;

// A temporary name of the prefix "_hp" whose placeholder file is removed
// again, so that the name can only be created new.
int choose_temp_name(char* name)
{
    if (os_temp_name(name, "_hp") != 0)
        return 0;
    return os_file_remove(name) == 0;
}

vfile_swap* as_swap(vfile* f) { return reinterpret_cast<vfile_swap*>(f); }

void block_empty(vfile_index_block* b)
{
    memset(b->slots, 0xFF, sizeof b->slots);
    b->used = 0;
}

uint64_t largest_words(const vfile_swap_file& s) { return ((1ull << 51) - 1) / s.slot_size / 32; }

// Closes and deletes the file and lets its name go.
void swap_close(vfile_swap_file& s)
{
    if (s.file) {
        s.file->mount.record->close(s.file);
        s.file = nullptr;
        os_file_remove(s.name);
    }
    mem_free_core(s.name, nullptr, 0);
    s.name = nullptr;
}

// Creates the swap file under a fresh name: a name some other file holds
// is given up for another, never opened.
void swap_open(vfile_swap_file& s)
{
    if (!s.name)
        s.name = static_cast<char*>(mem_alloc_core(rt_fname_limit, nullptr, nullptr, 1, vfile_swap_name_key));
    for (uint32_t attempt = 0; s.name && attempt < vfile_swap_name_attempts; ++attempt) {
        if (!vfile_swap_needs.choose_name(s.name))
            break;
        uint32_t error;
        rt_fname* name = rt_fname_parse(s.name, -1, &error, 0);
        if (!name)
            break;
        uint32_t status;
        s.file = fs_open(name, fs_access | fs_share_exclusive | fs_large_file | fs_create_new, &status);
        rt_fname_release(name);
        if (s.file)
            return;
        if (status != fs_status_exists)
            break;
    }
    mem_free_core(s.name, nullptr, 0);
    s.name = nullptr;
    kQt_execerr(rts_error_table_cannot_grow);
}

void swap_grow(vfile_swap_file& s)
{
    uint64_t largest = largest_words(s);
    uint64_t growth;
    if (!s.file) {
        swap_open(s);
        growth = s.initial_words;
    } else {
        if (s.words >= largest)
            kQt_execerr(rts_error_table_cannot_grow);
        growth = s.words;
    }
    uint64_t words = s.words + growth < largest ? s.words + growth : largest;
    uint64_t bytes = words * 4;
    void* bitmap = nullptr;
    if (bytes <= UINT32_MAX)
        bitmap = s.bitmap ? mem_realloc_core(s.bitmap, uint32_t(bytes), 0)
                          : mem_alloc_core(uint32_t(bytes), nullptr, nullptr, 0, vfile_bitmap_key);
    if (!bitmap) {
        swap_close(s);
        kQt_execerr(rts_error_memory_short);
    }
    s.bitmap = static_cast<uint32_t*>(bitmap);
    memset(s.bitmap + s.words, 0xFF, size_t(words - s.words) * 4);
    s.free_slots += (words - s.words) * 32;
    s.lowest = s.words;
    s.words = words;
}

// Seeks to the slot and moves exactly `count` bytes.
bool slot_io(vfile_swap_file& s, uint64_t position, void* buffer, uint32_t count, bool write)
{
    fs_open_file* f = s.file;
    if (!f)
        return false;
    const fs_record* r = f->mount.record;
    f->status = 0;
    uint64_t at = 0;
    r->seek(f, uint32_t(position), int32_t(uint32_t(position >> 32)), &at, 0);
    if (f->status)
        return false;
    auto* p = static_cast<uint8_t*>(buffer);
    for (uint32_t done = 0; done < count;) {
        f->status = 0;
        int32_t n = write ? r->write(f, p + done, count - done) : r->read(f, p + done, count - done);
        if (n <= 0)
            return false;
        done += uint32_t(n);
    }
    return true;
}

bool block_read(uint64_t position, vfile_index_block* b)
{
    return slot_io(vfile_index_swap, position, b, sizeof *b, false);
}

void return_index_slot(vfile_swap* r, uint32_t number)
{
    vfile_slot_return(vfile_index_swap, r->directory[number]);
    r->directory[number] = vfile_no_slot;
    r->stored_blocks--;
}

// Stores the block in its directory entry's index slot (taking one when
// it has none). A slot taken for a store that fails is given back, so the
// directory never names a slot that holds no block.
bool block_store(vfile_swap* r, const vfile_index_block* b, uint32_t number)
{
    bool fresh = r->directory[number] == vfile_no_slot;
    if (fresh) {
        r->directory[number] = vfile_slot_alloc(vfile_index_swap);
        r->stored_blocks++;
    }
    if (slot_io(vfile_index_swap, r->directory[number], const_cast<vfile_index_block*>(b), sizeof *b, true))
        return true;
    if (fresh)
        return_index_slot(r, number);
    return false;
}

// Makes block `number` the held one, storing a changed held block first.
// The new block is read aside, so a failed read leaves the held block as
// it was.
bool hold(vfile_swap* r, uint32_t number)
{
    if (r->held_flags & vfile_block_changed) {
        if (!block_store(r, &r->held, r->held_number))
            return false;
        r->held_flags = 0;
    }
    if (r->directory[number] == vfile_no_slot)
        block_empty(&scratch);
    else if (!block_read(r->directory[number], &scratch))
        return false;
    r->held = scratch;
    r->held_number = number;
    r->held_flags = 0;
    return true;
}

// The page's slot: vfile_no_slot when it has none; false on a failed
// read or store.
bool slot_of_page(vfile_swap* r, uint32_t page, uint64_t* slot)
{
    uint32_t number = page / vfile_block_pages;
    *slot = vfile_no_slot;
    if (r->held_number != number) {
        if (r->directory[number] == vfile_no_slot)
            return true;
        if (!hold(r, number))
            return false;
    }
    *slot = r->held.slots[page % vfile_block_pages];
    return true;
}

vfile_page* swap_load(vfile* file, uint32_t page, int for_read, uint32_t* error)
{
    uint64_t slot;
    if (!slot_of_page(as_swap(file), page, &slot)) {
        *error = 1;
        return nullptr;
    }
    if (slot == vfile_no_slot && for_read)
        return nullptr;
    vfile_page* p = vfile_page_alloc();
    if (!p) {
        *error = 1;
        return nullptr;
    }
    p->slot = slot;
    if (slot == vfile_no_slot) {
        // A page never stored reads as zeros where it is not written, not
        // as the bytes its last owner left.
        memset(p->data, 0, sizeof p->data);
    } else if (!slot_io(vfile_page_swap, slot, p->data, vfile_page_size, false)) {
        vfile_page_free(p);
        *error = 1;
        return nullptr;
    }
    return p;
}

int swap_write_back(vfile_page* page)
{
    vfile_swap* r = as_swap(page->owner);
    if (page->slot == vfile_no_slot) {
        uint32_t number = page->number / vfile_block_pages;
        bool held = r->held_number == number;
        vfile_index_block* b = held ? &r->held : &scratch;
        if (held)
            r->held_flags |= vfile_block_changed;
        else if (r->directory[number] == vfile_no_slot)
            block_empty(b);
        else if (!block_read(r->directory[number], b))
            return 0;
        page->slot = vfile_slot_alloc(vfile_page_swap);
        b->slots[page->number % vfile_block_pages] = page->slot;
        b->used++;
        if (!held && !block_store(r, b, number)) {
            // No block lists the slot: the page goes back to having none,
            // so its next write-back enters it in the index again.
            vfile_slot_return(vfile_page_swap, page->slot);
            page->slot = vfile_no_slot;
            return 0;
        }
    }
    return slot_io(vfile_page_swap, page->slot, page->data, vfile_page_size, true);
}

void return_pages(const vfile_index_block* b)
{
    for (uint64_t slot : b->slots)
        if (slot != vfile_no_slot)
            vfile_slot_return(vfile_page_swap, slot);
}

void swap_close_backing(vfile* file)
{
    vfile_swap* r = as_swap(file);
    if (r->held.used) {
        return_pages(&r->held);
        if (r->directory[r->held_number] != vfile_no_slot)
            return_index_slot(r, r->held_number);
    }
    for (uint32_t number = 0; number < vfile_block_pages && r->stored_blocks; ++number) {
        if (r->directory[number] == vfile_no_slot)
            continue;
        if (block_read(r->directory[number], &scratch))
            return_pages(&scratch);
        return_index_slot(r, number);
    }
    mem_free_core(r->directory, nullptr, 0);
    r->directory = nullptr;
    if (--open_count == 0) {
        vfile_swap_file_end(vfile_page_swap);
        vfile_swap_file_end(vfile_index_swap);
    }
}

void swap_free_record(vfile* file) { mem_free_core(file, nullptr, 0); }

const vfile_ops swap_ops = {swap_load, swap_write_back, swap_close_backing, swap_free_record};

} // namespace

const vfile_swap_services vfile_swap_system = {choose_temp_name};
vfile_swap_services vfile_swap_needs = vfile_swap_system;

uint64_t vfile_slot_alloc(vfile_swap_file& s)
{
    if (s.free_slots == 0)
        swap_grow(s);
    uint32_t& word = s.bitmap[s.lowest];
    uint32_t bit = uint32_t(__builtin_ctz(word));
    word &= ~(1u << bit);
    uint64_t slot = s.lowest * 32 + bit;
    s.free_slots--;
    while (s.free_slots && s.bitmap[s.lowest] == 0)
        s.lowest++;
    return slot * s.slot_size;
}

void vfile_slot_return(vfile_swap_file& s, uint64_t position)
{
    uint64_t slot = position / s.slot_size;
    uint64_t word = slot / 32;
    uint32_t bit = 1u << (slot % 32);
    // A slot that is free already is not counted twice.
    if (!s.bitmap || word >= s.words || (s.bitmap[word] & bit))
        return;
    s.bitmap[word] |= bit;
    s.free_slots++;
    if (word < s.lowest)
        s.lowest = word;
}

vfile* vfile_create_swap(uint8_t* status)
{
    auto* r = static_cast<vfile_swap*>(mem_alloc_core(sizeof(vfile_swap), nullptr, nullptr, 1, vfile_swap_key));
    uint64_t* directory = r ? static_cast<uint64_t*>(mem_alloc_core(vfile_block_pages * sizeof(uint64_t), nullptr,
                                                                    nullptr, 0, vfile_directory_key))
                            : nullptr;
    if (!directory) {
        mem_free_core(r, nullptr, 0);
        if (status)
            *status = '9';
        return nullptr;
    }
    memset(directory, 0xFF, vfile_block_pages * sizeof(uint64_t));
    r->directory = directory;
    block_empty(&r->held);
    r->common.ops = &swap_ops;
    r->common.status = status;
    open_count++;
    if (status)
        *status = '0';
    return &r->common;
}

uint32_t vfile_swap_open_count() { return open_count; }

void vfile_swap_file_end(vfile_swap_file& s)
{
    swap_close(s);
    mem_free_core(s.bitmap, nullptr, 0);
    s.bitmap = nullptr;
    s.words = s.lowest = s.free_slots = 0;
}
