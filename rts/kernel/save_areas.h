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
#include "kernel/slot_tables.h"
#include "kernel/thread_data.h"
#include "tarnrun/export.h"
#include "tarnrun/program_record.h"

struct rwlock;

// The extension (240 bytes, memory key 107, zero-filled). The directory
// (a closing separator may end it), file extension (without its dot) and
// further name start as the empty text at the end of the program's name;
// the loader that registers the program points them at its own texts.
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
    rt_array cancel_lists;            // per-context programs: rt_callback_list by data-context slot
    void* per_context_data;           // per-context programs: Working-Storage blocks by data-context slot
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
    rt_lock program_lock;             // serial programs (program_storage_serial)
    uint32_t per_context_count;       // elements of per_context_data
    void* loaded_program;             // the loader's ld_program, set when it registers the program
    uint32_t reserved[22];            // for the prologue and program storage
};
static_assert(sizeof(rt_savarea_ext) == 240);
static_assert(offsetof(rt_savarea_ext, load_header) == 16);
static_assert(offsetof(rt_savarea_ext, header) == 20);
static_assert(offsetof(rt_savarea_ext, next) == 24);
static_assert(offsetof(rt_savarea_ext, cancel_list) == 32);
static_assert(offsetof(rt_savarea_ext, cancel_lists) == 40);
static_assert(offsetof(rt_savarea_ext, per_context_data) == 56);
static_assert(offsetof(rt_savarea_ext, release_list) == 60);
static_assert(offsetof(rt_savarea_ext, thread_key) == 76);
static_assert(offsetof(rt_savarea_ext, data) == 88);
static_assert(offsetof(rt_savarea_ext, fill) == 96);
static_assert(offsetof(rt_savarea_ext, program_lock) == 112);
static_assert(offsetof(rt_savarea_ext, loaded_program) == 148);
static_assert(offsetof(rt_savarea_ext, reserved) == 152);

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

enum : uint32_t { rt_program_file_name_max = 260 };   // a buffer given to rt_program_file_name

// What the save areas need of the layers above; filled by rts/exec. A load
// header is the loader's record of a program, opaque here. Null words do
// nothing, find nothing, or compose the file name plainly.
struct rt_savarea_hooks {
    void (*table_lock)();     // the load table's lock, for writing
    void (*table_unlock)();
    // The program's load header: through its loader interface, else by its
    // name in the loader (calling the header's attached routine); null
    // when neither finds it.
    void* (*find_load_header)(rt_thread_area* area, gen_program_record* header);
    // The routine in the second word of the load header's interface record,
    // called with (argument, load header, header, value); false when the
    // header has no such routine.
    bool (*load_header_call)(void* load_header, void* argument, gen_program_record* header, intptr_t value,
                             intptr_t* result);
    // The end-of-run notice of the load header's handler table, when it has one.
    void (*load_header_notify)(rt_thread_area* area, void* load_header, gen_program_record* header,
                               uint32_t message);
    // The "_kQinfo_" program header a COBOL program library exports for its
    // program, or null.
    gen_program_record* (*library_info)(void* library_entry);
    // The thread's active chain unwound to the activation (null: all).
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

// Whether the extension is on chain 1, or on chain 2; the caller holds a walk.
bool rt_savarea_on_chain1(const rt_savarea_ext* extension);
bool rt_savarea_on_chain2(const rt_savarea_ext* extension);
// Whether the header's extension is on chain 1 or chain 2 (under the locks).
bool rt_savarea_is_known(const gen_program_record* header);
// The chain-1 count, for tests and the end-of-run walk.
uint32_t rt_savarea_chain1_count();
rt_savarea_ext* rt_savarea_chain2_first();
// Takes the extension off chain 1 and puts it at the head of chain 2
// (program cancellation); false when it was not on chain 1.
bool rt_savarea_chain1_to_chain2(rt_savarea_ext* extension);
// Chain 1 ordered by exchanging nodes, when no array can be had.
void rt_savarea_sort_in_place(int (*compare)(const void* a, const void* b));

// Unwinding of the thread's active chain (the kernel's stop and tidy words).
void rt_savarea_unwind(rt_thread_area* area, uint32_t mark);
void rt_savarea_unwind_all(rt_thread_area* area);

// Start and tidy steps: the chains and their lock; the tidy of the calling
// thread's chain with the cancelled mark of every program cleared.
void rt_savarea_lock_init();
void rt_savarea_lock_tidy();
void rt_savarea_thread_tidy();
