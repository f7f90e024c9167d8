// The run-unit control area: one shared segment per user that lists the
// processes of run-unit families. The first process of a family is its
// top; each child a tarnrun parent starts gets an entry made by the parent
// (with the descriptor of its resource block) before it runs, adopts the
// parent's family from it at start-up, and leaves at shut-down.
//
// The area is guarded by a named mutex that serialises every process of
// the user. Its links are offsets that any of them may have written, so
// each is checked before it is followed, and a damaged area is run-time
// error 200, never a read outside the view.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "tarnrun/export.h"

// The header at offset 0 and the entries after it, as they lie in the area.
struct os_ru_header {
    uint32_t first;        // offset of the first entry in use, 0 = none
    uint32_t free;         // offset of the first free entry, 0 = none
    uint32_t next_free;    // where the next new entry is carved: 20, growing by 24
    uint32_t count;        // entries in use
    uint32_t capacity;     // 1364
};
static_assert(sizeof(os_ru_header) == 20);

struct os_ru_entry {
    uint32_t next;         // the next entry in use (or the next free one), 0 = end
    uint32_t previous;     // the previous entry in use, 0 = first
    uint32_t family;       // process id of the family's top
    uint32_t pid;          // the key
    uint32_t active;       // 1 once registered
    uint32_t block;        // descriptor of the process's resource block, 0 = none or taken
};
static_assert(sizeof(os_ru_entry) == 24);
static_assert(offsetof(os_ru_entry, family) == 8 && offsetof(os_ru_entry, block) == 20);

enum : uint32_t {
    os_ru_area_size = 32768,
    os_ru_capacity = 1364,
    os_ru_first_entry = sizeof(os_ru_header),
    os_ru_mem_key_program_path = 358,   // the memory key of os_process_program_path's text
};

// What the area takes from the kernel above it; each word stays null until
// the kernel fills it (kernel/run_time_resources.cpp).
struct os_ru_area_needs {
    void (*step_failed)(uint32_t step_code);   // trace event 246, when the trace level is 3 or lower
    void* (*text_alloc)(uint32_t size);         // the core allocator (freed with mem_free_core)
};
extern os_ru_area_needs os_ru_needs;

extern "C" {
// Opens the area (creating it, with the header {0, 0, 20, 0, 1364}, when
// this process is the user's first); answers 1.
TARNRUN_EXPORT uint32_t kQt_init_ru_ctl_area();
// Opens the area on first use, then waits for its mutex without limit;
// answers 0 once it is held (also when its last holder died holding it and
// the area was found sound). Run-time error 200 when the wait fails or the
// area is damaged.
TARNRUN_EXPORT uint32_t kQt_os_resource_lock_ru_ctl_area();
// Releases the mutex: 1, or 0 when this thread did not hold it.
TARNRUN_EXPORT uint32_t kQt_os_resource_unlock_ru_ctl_area();
// The start of the area in this process, or null when it is not open.
TARNRUN_EXPORT void* kQt_ru_ctl_get_ru_addr();
// Removes the process's entry under the mutex; nothing when the area was
// never opened or the id has no entry. Answers 0.
TARNRUN_EXPORT uint32_t kQt_os_resource_delete_ru_entry(uint32_t pid);
}

// Start-up step: finds the entry the parent made and adopts its family, or
// adds one of its own (the top of a new family) unless an event named
// "KQRU_NOINHERIT<pid in 8 hex digits>" exists or "KQRU_NOINHERIT" is set.
// Entries of processes that are gone are dropped first.
void os_ru_register_self();
// Tidy step: removes this process's entry and closes the area.
void os_ru_area_close();
// The caller holds the mutex (kQt_os_resource_lock_ru_ctl_area). Adds or
// refreshes the child's entry in this process's family, with the
// descriptor that the word before `block_data` holds (0 when null).
// Answers 0; run-time error 105 when the area is full.
uint32_t os_ru_register_child(uint32_t child_pid, void* block_data);
// Once per process: the data of the resource block its parent gave it
// (just past the block's first word), or null when there is none, it was
// taken already, or the descriptor does not name a memory file
// "tarnrun-ru-<parent pid>".
void* os_ru_take_param_block();
// The bytes from a taken block's data to the end of its mapping, and its
// release (unmapped and closed); both ignore anything but the taken block.
uint32_t os_ru_param_block_length(const void* block);
void os_ru_param_block_release(void* block);
// The process's family: the id of its top, this process's own id until
// its entry says otherwise.
uint32_t os_ru_family_id();
// The first argument of another process's command line when the whole line
// (its arguments joined by blanks) has 1-259 characters; else null. The
// caller frees the text with mem_free_core.
char* os_process_program_path(uint32_t pid);
// The range [address, address + size) when it lies inside the open view,
// else null.
void* os_commit_range(void* address, uint32_t size);
