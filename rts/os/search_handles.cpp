// The search-handle table of the directory routines. A handle is only ever
// used after it is found to name a live slot, under the table's lock.
#include "os/search_handles.h"
#include "os/disk_files.h"
#include "platform/byte_order.h"
#include "platform/file_services.h"
#include "platform/file_times.h"
#include "platform/lock.h"
#include "platform/win32_errors.h"
#include <string.h>

os_search_hooks os_search_needs;

namespace {

struct search_slot {
    fs_search* search;   // the search, or -1 when the slot is free
    int32_t next_free;
};
static_assert(sizeof(search_slot) == 8);

fs_search* const free_mark = reinterpret_cast<fs_search*>(~uintptr_t(0));

plat_lock table_lock = PLAT_LOCK_INIT;
search_slot* slots;
uint32_t capacity;
int32_t free_head = -1;

void enter() { plat_lock_enter(&table_lock); }
void leave() { plat_lock_leave(&table_lock); }

// Grows the table by `step` slots, chaining the new ones to the free list.
bool grow(uint32_t step)
{
    uint32_t size = capacity + step;
    auto* grown = static_cast<search_slot*>(disk_realloc(slots, size * sizeof(search_slot)));
    if (!grown)
        return false;
    slots = grown;
    for (uint32_t i = size; i-- > capacity;) {
        slots[i].search = free_mark;
        slots[i].next_free = free_head;
        free_head = int32_t(i);
    }
    capacity = size;
    return true;
}

int32_t take_slot()
{
    if (!slots || (free_head < 0 && !grow(os_search_slots_step)))
        return -1;
    int32_t i = free_head;
    free_head = slots[i].next_free;
    slots[i].next_free = -1;
    return i;
}

void give_back(int32_t i)
{
    slots[i].search = free_mark;
    slots[i].next_free = free_head;
    free_head = i;
}

uint32_t handle_of(const uint8_t* field) { return uint32_t(field[0]) << 8 | field[1]; }

// The slot of a live handle, or -1.
int32_t live_slot(const uint8_t* field)
{
    uint32_t h = handle_of(field);
    if (!slots || h == 0 || h > capacity || slots[h - 1].search == free_mark)
        return -1;
    return int32_t(h - 1);
}



void fill_entry(uint8_t* out, const fs_dir_entry& e, const char* name)
{
    out[0] = uint8_t(e.attributes);
    uint16_t date = 0, time = 0;
    uint64_t written = uint64_t(e.write_high) << 32 | e.write_low;
    if (!plat_dos_date_time(plat_filetime_to_local(written), &date, &time))
        date = time = 0;
    put_be16(out + 1, time);
    put_be16(out + 3, date);
    put_be32(out + 5, e.size_low);
    if (os_search_needs.trim_length)
        os_search_needs.trim_length(name, -1, reinterpret_cast<char*>(out + 9), -1);
}

void end_slot(int32_t i, uint8_t* field)
{
    slots[i].search->end(slots[i].search);
    give_back(i);
    if (field)
        put_be16(field, 0);
}

uint32_t saturated(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v); }

} // namespace

// The chain is searched outside the table's lock (the chain takes locks of
// its own, and a search may raise); the search then takes a slot.
int os_search_first(uint8_t* handle, const char* name, uint8_t attributes, uint8_t* entry)
{
    if (!os_search_needs.find_first || !os_search_needs.text_to_cstr)
        return 2;
    char text[260] = "";
    os_search_needs.text_to_cstr(name, -1, text, sizeof text, 0);
    if (!text[0])
        return 2;
    fs_search* search = nullptr;
    char found[260];
    fs_dir_entry e = {};
    int r = os_search_needs.find_first(&search, text, fs_find_by_attributes | attributes, found, &e);
    if (r != 0)
        return r;
    if (!search)
        return 2;
    enter();
    int32_t i = take_slot();
    if (i >= 0)
        slots[i].search = search;
    leave();
    if (i < 0) {
        search->end(search);
        return 2;
    }
    put_be16(handle, uint16_t(i + 1));
    fill_entry(entry, e, found);
    return 0;
}

int os_search_next(uint8_t* handle, uint8_t* entry)
{
    enter();
    int32_t i = live_slot(handle);
    if (i < 0) {
        leave();
        return 2;
    }
    char found[260];
    fs_dir_entry e = {};
    int r = slots[i].search->find_next(slots[i].search, found, &e);
    if (r == 1)
        end_slot(i, handle);
    leave();
    if (r == 0)
        fill_entry(entry, e, found);
    return r;
}

int os_search_end(uint8_t* handle)
{
    enter();
    int32_t i = live_slot(handle);
    if (i >= 0)
        end_slot(i, handle);
    leave();
    return i < 0 ? 2 : 0;
}

int os_search_once(const char* name, uint8_t attributes, uint8_t* entry)
{
    uint8_t handle[2] = {0, 0};
    int r = os_search_first(handle, name, attributes, entry);
    if (r == 0)
        os_search_end(handle);
    return r;
}

// There are no drive letters here: only the current directory's file
// system (a space in byte 1) can be asked.
int os_disk_free_space(uint8_t* area)
{
    if (area[1] != ' ')
        return 3;
    plat_volume v;
    if (plat_files.volume("", &v) != win32_success)
        return 3;
    put_be32(area, saturated(uint64_t(v.block_size) * v.free_blocks));
    put_be32(area + 4, saturated(uint64_t(v.block_size) * v.total_blocks));
    return 0;
}

void os_disk_start()
{
    enter();
    if (!slots)
        grow(os_search_slots_initial);
    leave();
}

void os_disk_tidy()
{
    enter();
    for (uint32_t i = 0; i < capacity; i++)
        if (slots[i].search != free_mark)
            end_slot(int32_t(i), nullptr);
    disk_free(slots);
    slots = nullptr;
    capacity = 0;
    free_head = -1;
    leave();
}

uint32_t os_search_capacity()
{
    enter();
    uint32_t n = capacity;
    leave();
    return n;
}
