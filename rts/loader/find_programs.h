// Finding programs and entry addresses: `_kQfindp` (CALL by name from
// generated code, with its call-site cache), `cobfindprog` (a program file
// without loading it), `cobgetfuncaddr`, `kQ_setpp`, `kQ_eloc` and
// `ld_entry_address` (procedure pointers), and the deferred-entry stubs
// that stand for a name not found yet. A name the load table holds already
// is answered from it; any other resolves through the locator chain.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "kernel/thread_data.h"
#include "loader/load_table.h"
#include "tarnrun/export.h"

// A call-site cache record, laid out by the calling generated code.
struct ld_call_cache {
    ld_entry* program;     // null until resolved
    uint8_t flag;          // kept as it was
    uint8_t length;        // of the name's place
    char name[1];          // `length` bytes: space-padded; after a resolution the resolved name, NUL-ended when shorter
};
static_assert(offsetof(ld_call_cache, flag) == 4);
static_assert(offsetof(ld_call_cache, length) == 5);
static_assert(offsetof(ld_call_cache, name) == 6);

// The record's name place, `length` bytes long.
inline char* ld_cache_text(ld_call_cache* c) { return reinterpret_cast<char*>(c) + offsetof(ld_call_cache, name); }
inline const char* ld_cache_text(const ld_call_cache* c)
{
    return reinterpret_cast<const char*>(c) + offsetof(ld_call_cache, name);
}

// _kQfindp's flags.
enum : uint32_t {
    ld_find_call_through = 0x01,     // always the call-through routine; 173 becomes 179
    ld_find_soft = 0x08,             // nothing found: the status byte and the do-nothing routine
    ld_find_soft_memory = 0x10,      // the same, only for error 105
    ld_find_cache_always = 0x20,     // store the resolution even when the caller does not ask for caching
};

// cobfindprog's flags and answers.
enum : uint32_t {
    ld_findprog_not_executable_ok = 0x01,
    ld_findprog_path = 0x02,         // the full file name goes back into the name buffer (260 bytes)
    ld_findprog_disk_only = 0x04,
    ld_findprog_kind = 0x08,
    ld_findprog_found = 32,
    ld_findprog_not_executable = 64,
};

// ld_entry_address's flags.
enum : uint32_t {
    ld_address_stub_missing = 0x01,  // a name not found answers a stub
    ld_address_any_extension = 0x02, // the OS locator accepts names with any extension
};

enum : uint32_t {
    ld_stub_flags = 0x4000020A,
    ld_request_any_extension = 0x008,
    mem_key_stub = 525,
};

extern "C" {
// Its warm-cache path is find_programs_i386.S, which needs no aligned
// stack; ld_findp_resolve, behind it, realigns the stack as the others do.
TARNRUN_EXPORT void* _kQfindp(const char* name, uint32_t length, ld_call_cache* cache, uint32_t flags);
TARNRUN_CALLED_FROM_COBOL void* ld_findp_resolve(const char* name, uint32_t length, ld_call_cache* cache,
                                                 uint32_t flags);
// The call-site caches' sequence word (odd while a store runs), which the
// warm-cache path reads.
extern uint32_t ld_cache_sequence_word;
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void* _kQdynload(const char* module, const char* name, ld_entry* replaced,
                                                          void** cell, uint32_t flags);
TARNRUN_EXPORT int cobfindprog(char* name, int flags, int* kind);
TARNRUN_EXPORT void* cobgetfuncaddr(int flags, const char* name);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void kQ_setpp(const char* name, void** procedure_pointer);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void* kQ_eloc(const char* name, uint32_t length);
void* ld_entry_address(rt_thread_area* area, const char* name, uint32_t flags);
// The routine a soft failure answers: it does nothing and returns 0.
int ld_do_nothing();
}

// The entry a CALL of the name enters: one the load table holds already
// (every entry a loader entered, the second entry points of a loaded program
// among them), else what the locator chain finds for the request. A deferred
// stub in the table stands for a name still to be found and is passed over,
// as is an entry whose address is `replaced`'s (a re-resolution), and a "$"
// name is rewritten by its locator every time: both go to the chain. The
// result record says why when nothing is found.
ld_entry* ld_find_entry(rt_thread_area* area, const char* name, uint32_t request, ld_result* result,
                        const ld_entry* replaced = nullptr);

// _kQdynload's flags.
enum : uint32_t {
    ld_dynload_raise = 0x01,         // a module that cannot be loaded raises the error
    ld_dynload_bind_cell = 0x02,     // the cell is bound through the entry's kind (or the module)
};

// A kind's bind-cell operation (slot 10): the cell is cleared when the entry's module goes.
typedef void (*ld_bind_cell_routine)(rt_thread_area* area, ld_entry* entry, void** cell);

// What the stubs take from the generated-code glue above, which fills the
// words from its constructor: the lazy-binding thunk they copy.
struct ld_stub_hooks {
    const uint8_t* (*template_code)();
    uint32_t (*template_size)();
};
extern ld_stub_hooks ld_stub_needs;

// The deferred resolver of a stub's thunk copy (ldyn_thunk_resolver).
void* ld_stub_resolve(const uint8_t* copy);

// A deferred-entry stub for the name (its entry address), with the target
// when it is already known; raises 105 when memory is short.
void* ld_stub_make(rt_thread_area* area, const char* name, ld_entry* target);
// Shut-down: every stub's code and record is freed (their entries leave the table).
void ld_stubs_tidy();

// Test aid: the sequence word of the call-site caches (odd while a store runs).
uint32_t ld_cache_sequence();
