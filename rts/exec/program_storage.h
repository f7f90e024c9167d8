// Per-thread program data, the thread's chain of active programs and the
// handle table of the virtual-file routines.
//
// A program compiled for thread-local data gets one element per thread
// through a thread-local data key kept in its save-area extension: 24 bytes
// of links and flags, then the data. The chain of activations is per
// thread and needs no lock; the storage lock guards every thread's element
// list and the release of elements.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "kernel/registered_locks.h"
#include "kernel/thread_data.h"
#include "loader/load_table.h"
#include "tarnrun/export.h"
#include "tarnrun/program_record.h"

// One thread's copy of one program's thread data (the data of the
// program's thread key).
struct prog_thread_element {
    prog_thread_element* next;         // in the thread's prog_storage_list
    prog_thread_element* prev;
    void** list_head;                  // the list head the element is on
    uint32_t flags;                    // prog_element_*
    void* pool;                        // chain of the element's own blocks (memory/memory.h)
    uint32_t reserved;
    // the program's thread data follows (offset 24)
};
static_assert(sizeof(prog_thread_element) == 24);
static_assert(offsetof(prog_thread_element, flags) == 12);
static_assert(offsetof(prog_thread_element, pool) == 16);

enum : uint32_t {
    prog_element_reinit = 0x01,        // the data must be (re)initialised before use
    prog_element_unlinked = 0x02,      // not yet linked into its thread's list
    prog_element_new = prog_element_reinit | prog_element_unlinked,
};

inline uint8_t* prog_element_data(prog_thread_element* e) { return reinterpret_cast<uint8_t*>(e + 1); }

// A record of non-COBOL frames between two activations (pushed by the PL/I
// interface), on the thread's mixed_list.
struct prog_mixed_record {
    prog_mixed_record* next;
    gen_frame* follows;                // the COBOL activation it follows
    uint32_t flags;                    // prog_mixed_*
    void* handle;                      // given to the release callback
};
enum : uint32_t {
    prog_mixed_in_chain = 0x1000,      // stands in the active chain
    prog_mixed_last_called = 0x0800,
};

// The release callback of dropped mixed records (0, handle); null: none.
extern void (*prog_mixed_release)(uint32_t zero, void* handle);

// The debug session a thread runs under (the debugger's own record; the
// fields read here).
struct prog_debug_session {
    uint32_t stopping;                 // nonzero while the session is ending
    uint16_t subsystem_id;
    uint16_t reserved;
    // Asked whether a program is kept out of subsystems: nonzero excludes it.
    int (*filter)(const char* name, uint32_t value);
};

// A growable vector of items under its own lock; handles are 1-based.
struct prog_handle_table {
    rt_lock lock;
    void** items;
    uint32_t capacity;
    uint32_t initialised;
};

enum : uint32_t {
    mem_key_thread_key = 163,          // the 8-byte holder of a program's thread key
};

extern "C" {
// Creates the program's thread key when it has none: elements of
// length + 24 bytes. Raises 105 without memory.
TARNRUN_EXPORT void thread_key_create(gen_program_record* header, uint32_t length);
// The calling thread's data for the program; *out_new is 1 when the element
// was new (its reinit flag is then cleared), else 0. A missing element is
// consistency failure 200.
TARNRUN_EXPORT void* thread_data_get(rt_thread_area* thread_or_null, gen_program_record* header, int* out_new);
// The calling thread's element pool (a chain head), making the key (data
// length 0) when missing.
void** thread_pool_get(rt_thread_area* thread_or_null, gen_program_record* header);
// reset = 0: destroys every thread's element and the key (CANCEL);
// reset != 0: keeps the elements, frees their pools and marks them for
// re-initialisation.
TARNRUN_EXPORT void thread_data_release(rt_thread_area* thread_area, gen_program_record* header, int reset);
// Frees every element on the thread's list and empties it.
void thread_data_list_free(rt_thread_area* thread_or_null);

// Removes every activation above `target` (null: all) from the thread's
// chain; `target` may be a mixed record standing in the chain.
TARNRUN_EXPORT void chain_unwind(rt_thread_area* thread_area, void* target);
// 1 when an activation of the program is on the thread's chain (for a
// per-context program, in the current data context).
TARNRUN_EXPORT int program_is_active(rt_thread_area* thread_or_null, const gen_program_record* header);
// 1 when the activation's program is active below it (same data context).
TARNRUN_EXPORT int program_is_recursive(const gen_frame* activation);
// 1 when one of the null-ended list of program headers has the load header.
int program_in_list(const gen_program_record* const* list, const void* load_header);
// Gives a newly initialised program its subsystem.
TARNRUN_EXPORT void subsystem_id_inherit(rt_thread_area* thread_area, gen_program_record* header);
// 1 when the program that owns the load-table entry is on the area's chain.
TARNRUN_EXPORT int call_chain_contains(rt_thread_area* area, ld_entry* module);

// The handle table. handle_add answers the new handle (0 without memory);
// handle_take and handle_get answer 1 and the item, or 0 for handle 0, a
// handle beyond the table or an empty one; handle_take also removes it.
uint32_t handle_add(prog_handle_table* table, void* item);
int handle_take(prog_handle_table* table, void** out, uint32_t handle);
int handle_get(prog_handle_table* table, void** out, uint32_t handle);
}
void handle_table_init(prog_handle_table* table);
void handle_table_destroy(prog_handle_table* table);

// The virtual-file routines' table.
extern prog_handle_table prog_handles;

// The storage lock; made at start-up, deleted at tidy.
void prog_storage_lock_init();
void prog_storage_lock_delete();

// The Working-Storage of an activation (its storage record's sixth word), or null.
inline uint8_t* prog_working_storage(const gen_frame* a)
{
    return a->storage ? a->storage->working_storage : nullptr;
}
