// Save areas: every COBOL program the run-time knows is known by its
// program header (`gen_program_record`, the program's own control record)
// and the extension the run-time attaches to it. The extensions of the
// process form two chains: chain 1 holds every known program, newest
// first; chain 2 the programs that a cancel has taken off chain 1.
//
// One registered lock guards both chains; it is always taken after the
// load table's lock. A walk holds both from its begin to its end and walks
// nest up to 64 deep in one thread. Only the thread that holds the chain
// lock touches the chains or the walk stack.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "kernel/procedure_lists.h"
#include "kernel/registered_locks.h"
#include "kernel/thread_data.h"
#include "tarnrun/export.h"
#include "tarnrun/program_record.h"

struct rwlock;

// Bits of the header's `storage_flags` that the save areas and the
// prologue share.
enum : uint32_t {
    savarea_flag_not_chained = 0x0004,     // not on chain 1
    savarea_flag_init_pending = 0x0008,    // data (re)initialisation pending; the header may be chained
    savarea_flag_debug_announce = 0x0010,
    savarea_flag_switch_in_local = 0x0020,
    savarea_flag_serial = 0x0080,          // the program owns a critical section (`program_lock`)
    savarea_flag_local_map_a = 0x0100,     // with 0x0200: Local-Storage in the memory map
    savarea_flag_local_map_b = 0x0200,
    savarea_flag_per_context = 0x2000,     // data and cancel lists per data context
};

// The extension (240 bytes, memory key 107, zero-filled). The directory,
// file extension and further name start as the empty text at the end of
// the program's name.
struct rt_savarea_ext {
    const char* name;                 // the program's name (the header's first name)
    const char* directory;
    const char* file_extension;
    const char* further_name;
    void* load_header;                // the loader's record of the program, found on demand
    gen_program_record* header;       // back to the program header
    rt_savarea_ext* next;             // in chain 1 or chain 2
    rt_savarea_ext* prev;
    rt_callback_list cancel_list;     // the program's cancel list (not per-context programs)
    void* cancel_lists;               // per-context programs: a block table of cancel lists
    void* per_context_data;           // per-context programs: Working-Storage blocks by data context
    rt_callback_list release_list;
    void* cancel_memory;              // memory chain that lives until the next cancel
    void* memory;                     // the program's own memory chain, freed by its loader
    void* thread_key;                 // the thread-data holder, when the program keeps data per thread
    uint32_t cancel_cleared;          // cleared by each cancel
    void* local_registration;         // a Local-Storage registration with the memory map
    // The prologue's fields.
    void* data;                       // Working-Storage
    uint32_t data_length;
    uint8_t fill;
    uint8_t data_ready;
    uint8_t status;                   // savarea_status_*
    uint8_t reserved_87;
    void* data_base;
    const uint8_t* char_table;
    void* debug_info;
    rt_lock program_lock;             // serial programs (savarea_flag_serial)
    uint32_t per_context_count;       // elements of per_context_data
    uint32_t reserved[26];            // for the prologue and program storage
};
static_assert(sizeof(rt_savarea_ext) == 240);
static_assert(offsetof(rt_savarea_ext, load_header) == 16);
static_assert(offsetof(rt_savarea_ext, header) == 20);
static_assert(offsetof(rt_savarea_ext, next) == 24);
static_assert(offsetof(rt_savarea_ext, cancel_list) == 32);
static_assert(offsetof(rt_savarea_ext, release_list) == 48);
static_assert(offsetof(rt_savarea_ext, thread_key) == 64);
static_assert(offsetof(rt_savarea_ext, data) == 76);
static_assert(offsetof(rt_savarea_ext, fill) == 84);
static_assert(offsetof(rt_savarea_ext, program_lock) == 100);
static_assert(offsetof(rt_savarea_ext, reserved) == 136);

enum : uint8_t {
    savarea_status_initialised = 0x01,   // first initialisation done
    savarea_status_allocated = 0x20,     // data just allocated; the locks are still held
};

enum : uint32_t {
    rt_memory_key_savarea_ext = 107,
    rt_memory_key_file_name = 106,
    rt_memory_key_sort_array = 105,
    savarea_walk_depth = 64,
};

// Walk flags.
enum : uint32_t {
    savarea_walk_chain1 = 0x1,
    savarea_walk_chain2 = 0x2,
    savarea_walk_in_chain2 = 0x80,
};

// The load header's interface record, as the save areas call it: word 0 of
// a load header points to it.
struct rt_load_header_ops {
    void* reserved_0;
    // 0, or the call's result (rt_savarea_ldhdr_call).
    intptr_t (*call)(void* argument, void* load_header, gen_program_record* header, intptr_t value);
    void (*attached)(void* load_header, gen_program_record* header);
    // The end-of-run notification: (area, load header, message).
    void (*notify)(rt_thread_area* area, void* load_header, uint32_t message);
};
struct rt_load_header {
    const rt_load_header_ops* ops;
};

// The program's loader interface (the header's `loader_interface`): its
// first routine finds the load header.
struct rt_loader_interface {
    void* (*find_load_header)(gen_program_record* header);
};

// What the save areas need of the layers above; filled by rts/exec (the
// load-table lock and the loader's lookup by name) and rts/iface (the path
// composition). Null words do nothing, find nothing or compose plainly.
struct rt_savarea_hooks {
    void (*table_lock)();
    void (*table_unlock)();
    // The load header of a program found by its name in the loader, or null.
    void* (*find_by_name)(rt_thread_area* area, const char* name);
    // "_kQinfo_" + the name in the module of a library entry, or null.
    gen_program_record* (*library_info)(void* library_entry);
    // Composes directory, name and extension into `out` (size bytes).
    void (*path_compose)(const char* directory, const char* name, const char* extension, char* out, uint32_t size);
    // The thread's current program frame unwound to the mark (an
    // activation, 0 for all of them): 4.122's chain unwind.
    void (*chain_unwind)(rt_thread_area* area, void* target);
};
extern rt_savarea_hooks rt_savarea_needs;

extern "C" {
// Walks (ordinal only). Begin takes the load-table lock and the chain lock
// and answers the first save area of the chains the flags name, or null.
gen_program_record* rt_savarea_walk_begin(uint32_t flags);
void rt_savarea_walk_end();
TARNRUN_EXPORT gen_program_record* kQt_rt_savarea_step_p(gen_program_record* header);
int rt_savarea_walk_active();

TARNRUN_EXPORT void* kQt_rt_savarea_ldhdr_find(gen_program_record* header);
// Ordinal 714: argument is a record whose third word is the header.
intptr_t rt_savarea_ldhdr_call(void* argument, intptr_t value);

void rt_savarea_chain_add(gen_program_record* header);          // ordinal 2044; the caller locks
void rt_savarea_chain_add_locked(gen_program_record* header);   // ordinal 2095
void rt_savarea_chain2_remove(gen_program_record* header);
void rt_savarea_sort(int (*compare)(const void* a, const void* b));
void rt_savarea_rechain(gen_program_record* header);            // ordinal 2199
void rt_program_reinstate(gen_program_record* header);          // ordinal 2097
void rt_program_reinstate_locked(gen_program_record* header);   // ordinal 2096

rt_savarea_ext* rt_extension_create(gen_program_record* header);   // ordinal 729
void rt_extension_free(rt_savarea_ext* extension);
char* rt_program_file_name(gen_program_record* header, char* buffer);   // ordinal 2077
rt_savarea_ext** rt_savarea_chain_head();
gen_program_record* rt_savarea_of_library(void* library_entry);
}

inline rt_savarea_ext* rt_savarea_ext_of(const gen_program_record* header)
{
    return static_cast<rt_savarea_ext*>(header->save_area);
}

// The chain-1 count, for tests and the end-of-run walk.
uint32_t rt_savarea_chain1_count();

// Unwinding of the thread's active chain (the kernel's stop and tidy words).
void rt_savarea_unwind(rt_thread_area* area, uint32_t mark);
void rt_savarea_unwind_all(rt_thread_area* area);

// Start and tidy steps: the chains and their lock; the tidy of the calling
// thread's chain with the cancelled mark of every program cleared.
void rt_savarea_lock_init();
void rt_savarea_lock_tidy();
void rt_savarea_thread_tidy();
