// The load table: the run-time's directory of callable names. Every entry
// point of a loaded program, library routine or registered service that a
// CALL by name can reach is one entry, found by its name in one of 509
// hash buckets. One read-write lock guards the whole table; loaders enter
// a program's entries singly or as a batch that other threads see only
// once it is committed.
//
// The lock is made without writer priority, so a thread that already
// reads (a resolver looking up another name) never queues behind a
// waiting writer. A thread that holds the table for writing never waits
// for another thread's batch: it takes that batch's entries as absent.
// A placeholder's resolver runs under the lookup's read hold: it may look
// names up, but not insert.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "kernel/thread_data.h"
#include "loader/load_result.h"
#include "tarnrun/export.h"

struct ld_entry;
struct ld_batch;

// The operations of an entry's kind, in slot order. A kind fills the slots
// it supports; a null slot is an absent operation. Slots whose routines
// the loaders of later components define are plain words here.
typedef void (*ld_kind_routine)();
struct ld_kind_ops {
    // 0: a placeholder found by a lookup: answers the entry to use.
    ld_entry* (*resolve)(rt_thread_area* area, ld_entry* entry, ld_result* result);
    ld_kind_routine slot1;
    int (*cancel)(rt_thread_area* area, ld_entry* entry, uint32_t cancel_flags);                 // 2
    ld_kind_routine call_information;                                                              // 3
    // 4: the program's entries, one per call (next 0 for the first); null after the last.
    ld_entry* (*iterate)(rt_thread_area* area, ld_entry* entry, uint32_t next);
    ld_kind_routine attach_symbols;                                                                // 5
    ld_kind_routine owner;                                                                         // 6
    ld_kind_routine find_or_make;                                                                  // 7
    char* (*file_name)(ld_entry* entry, char* buffer);                                             // 8
    ld_kind_routine free_program;                                                                  // 9
    ld_kind_routine bind_cell;                                                                     // 10
    ld_kind_routine register_cell;                                                                 // 11
    ld_kind_routine call;                                                                          // 12
    int (*kind)(ld_entry* entry);                                                                  // 13
    // 14: kind-specific; the load-table file system asks op 5 (stat) and op 6 (open).
    intptr_t (*kind_specific)(rt_thread_area* area, ld_entry* entry, uint32_t op, uintptr_t a, uintptr_t b);
};
static_assert(sizeof(ld_kind_ops) == 60);
static_assert(offsetof(ld_kind_ops, iterate) == 16 && offsetof(ld_kind_ops, kind_specific) == 56);

// One callable name. Entries of loaded programs are allocated by their
// loaders; every entry takes the full 48 bytes.
struct ld_entry {
    const char* name;            // not necessarily terminated at its length
    const char* qualifier;       // optional second name, compared in full when a lookup gives one
    ld_entry* next;              // in the bucket
    void* address;               // what a CALL enters: the entry point, or its kind's handler
    const ld_kind_ops* ops;
    uint32_t flags;
    uint32_t length;             // of the name, in bytes
    uint32_t reserved;           // cleared when the entry is inserted
    uint32_t extra;              // copied with the entry
    ld_batch* batch;             // while uncommitted: the batch it belongs to
    uint32_t loading_thread;     // while uncommitted: the identity of the thread loading it
    ld_entry* final_entry;       // while uncommitted: the entry that replaces it on commit
};
static_assert(sizeof(ld_entry) == 48);
static_assert(offsetof(ld_entry, address) == 12 && offsetof(ld_entry, flags) == 20);
static_assert(offsetof(ld_entry, extra) == 32 && offsetof(ld_entry, final_entry) == 44);

// Entry flags.
enum : uint32_t {
    ld_kind_bits = 0x00FF0FFF,           // a lookup's kind mask must be contained in these
    ld_placeholder = 0x00000004,         // resolved when found; never a duplicate
    ld_shadowable = 0x00000008,          // an insertion of the same name does not count it as a duplicate
    ld_has_resolver = 0x00000040,        // with ld_placeholder: resolved through slot 0
    ld_internal_name = 0x00000100,       // pruned at start-up unless "CBL_" or "kQ_"
    ld_preferred = 0x00040000,           // may stand beside an older entry without it
    ld_being_loaded = 0x01000000,        // part of an uncommitted batch
    ld_placeholder_wanted = 0x04000000,  // in a mask: a still unresolved placeholder may be answered
    ld_linked = 0x08000000,
    ld_resolve_marked_only = 0x14000000, // in a mask: only entries with both 0x04 and 0x40 are resolved
    ld_remembered = 0x20000000,          // once inserted, recorded table-wide
};

enum : uint32_t {
    ld_buckets = 509,
    ld_short_name = 30,                  // a longer name not found is tried cut to this
    ld_bucket_compute = 0xFFFFFFFF,
    mem_key_batch = 161,
    mem_key_batch_block = 162,
    ld_insert_duplicates_allowed = 0x002,   // an insertion option: may stand beside an entry of the same name
};

// The bucket of a name: h from 1, h = h * byte + 1, modulo 509.
uint32_t ld_bucket_of(const char* name, uint32_t length);

extern "C" {
// Takes and releases the table for writing, so that several changes are
// seen at once. Both do nothing before the table's lock exists.
TARNRUN_EXPORT void kQt_ld_tab_atomic_start();
TARNRUN_EXPORT void kQt_ld_tab_atomic_end();

// The entry of the name (and qualifier, when one is given) whose flags
// contain the kind mask, or null. The name is mapped and folded as the
// entry-name mapping and case sensitivity say; a name of 260 bytes or more
// is never found.
ld_entry* ld_lookup(rt_thread_area* area, const char* name, const char* qualifier, uint32_t kind_mask);
// The same by the parts of a parsed file name: the base name, with the
// extension (empty when the name has none) as qualifier, the request flags
// as kind mask.
// With ld_request_skip_found in the result's request flags, entries whose
// address is the result's `found` word are passed over.
ld_entry* ld_lookup_file_name(rt_thread_area* area, const char* base, const char* extension, uint32_t request,
                              ld_result* result);
// Links the entry (bucket ld_bucket_compute: from its name). False when an
// entry of the same name stops it; the result record (may be null) then
// has status 2 (5 when either is being loaded), error 119 and the name.
bool ld_insert(rt_thread_area* area, ld_entry* entry, uint32_t bucket, ld_result* result);
// The same with ld_insert_* options: with ld_insert_duplicates_allowed an
// entry of the same name does not stop it; the new one is found first.
bool ld_insert_with(rt_thread_area* area, ld_entry* entry, uint32_t bucket, uint32_t options, ld_result* result);
// Unlinks an entry that is linked.
void ld_remove(rt_thread_area* area, ld_entry* entry, uint32_t bucket);

// A batch of up to `size` entries, or null with the result's status 2 and
// error 105 (no memory) or 200 (no size).
ld_batch* ld_batch_begin(uint32_t size, ld_result* result);
// Records the entry and links a copy of it marked as being loaded by the
// calling thread. False as ld_insert.
bool ld_batch_add(rt_thread_area* area, ld_batch* batch, ld_entry* entry, ld_result* result);
// The same with ld_insert_* options.
bool ld_batch_add_with(rt_thread_area* area, ld_batch* batch, ld_entry* entry, uint32_t options, ld_result* result);
// Commits (each copy gives way to its entry) or drops the copies, then
// frees the batch's blocks and wakes the threads that wait for it. A copy
// that is no longer linked gives status 2, error 200; answers false then.
bool ld_batch_end(rt_thread_area* area, ld_batch* batch, int commit, ld_result* result);
}

// Inserts after mapping and folding the entry's name in place, as lookups
// map and fold theirs.
bool ld_insert_folded(rt_thread_area* area, ld_entry* entry, ld_result* result);
// The first entry whose address is the given one, or null.
ld_entry* ld_lookup_address(const void* address);
// What a found entry stands for under the kind mask: the entry itself, or
// what its resolver answers (null when that does not satisfy the mask). A
// missing resolver is an internal fault (200).
ld_entry* ld_resolve(rt_thread_area* area, ld_entry* entry, uint32_t kind_mask, ld_result* result);

// The entry-name mapping, in place on a C string, when the tunable
// entry_name_mapper is on: "-" becomes "0", a blank "_", a leading "0" "J"
// and a leading "1"-"9" "A"-"I". Answers whether anything changed.
bool ld_map_entry_name(char* name);
bool ld_map_entry_name_n(char* name, uint32_t length);
// Folds a name to upper case and a qualifier to lower case unless the
// tunable case_sensitivity is on.
void ld_fold_name(char* name, uint32_t length);
void ld_fold_qualifier(char* qualifier, uint32_t length);

// A resolver that has to call the dynamic loader (whose lock a thread may
// hold while its library's constructor waits for this table) asks for a
// step run outside: when the calling thread's outermost lookup is the one
// resolving, and holds the table only for reading, this records `run` and
// `finish` and answers true; the resolver then answers null, the lookup
// leaves its hold, calls run(data), walks again (when the resolver finds
// what the step left) and calls finish(data) with no hold before it
// answers. False: the resolver does its work in place.
bool ld_resolve_outside(void (*run)(void* data), void (*finish)(void* data), void* data);

// Whether the calling thread holds the table for writing.
bool ld_table_written_by_caller();

// The table-wide record of ld_remembered.
uint32_t ld_table_flags();

// Start-up: the table's lock, then the pruning of internal names.
void ld_table_start();
void ld_table_prune_internal();
// Shut-down: the table's lock is closed.
void ld_table_tidy();
