// The memory manager: every block the run-time keeps for itself carries a
// memory key (its allocation class) and may belong to a chain, a list owned
// by another object and freed as a whole.
//
// A block is laid out, from low addresses: the leading guard (guarded
// blocks only), the header, padding, the index word, the inner guard, the
// data, and a trailer (the trailing guard, or pattern bytes up to the
// no-access page of a page-guarded block). The index word, 8 bytes before
// the data, holds the block's slot in its block table and repeats the
// kind of prefix, so that the header is found from the data address.
// Damage that a check finds is raised as run-time error 252.
//
// One recursive lock guards the manager. It is a leaf: held only for the
// manager's own work and the operating-system heaps beneath it, never
// while a hook or a release callback runs; the manager raises only after
// leaving it.
#pragma once
#include "tarnrun/tarnrun.h"   // cobmemalloc, cobmemfree, cobmemrealloc
#include <stddef.h>
#include <stdint.h>

typedef void (*mem_release_callback)(void* data);

extern "C" {
// Data address, or null for length 0, overflow or exhaustion. The data is
// zeroed only with `zero`. With a chain head the block becomes its newest.
void* mem_alloc_core(uint32_t length, void** chain_head, mem_release_callback callback, int zero, uint32_t key);
// Null is ignored. A chained block must be freed with its chain head; with
// `run_callback` its release callback runs before it goes.
int mem_free_core(void* data, void** chain_head, int run_callback);
// Frees every block of the chain, newest first; leaves the head null.
void mem_free_chain(void** chain_head, int run_callbacks);
// Blocks never shrink; with `zero` the new tail is zeroed.
void* mem_realloc_core(void* data, uint32_t new_length, int zero);
}

// What a check found: the first damaged block.
struct mem_check_detail {
    uint32_t key;        // 0xFFFF for an operating-system heap
    void* header;        // the block's header, null for a heap
    void* data;          // the block's data, null for a heap
    uint32_t size;       // the block's usable length
    uint32_t found;      // bit (1 << kind) for the damage found
    void* address;       // the damaged word, or the block
    uint32_t kind;
};
static_assert(sizeof(mem_check_detail) == 28);
static_assert(offsetof(mem_check_detail, found) == 16 && offsetof(mem_check_detail, kind) == 24);

extern "C" {
// The distance from the start of a block (its leading guard, when it has
// one) to its data: from the header's flags, or from the index word.
uint32_t mem_block_prefix_size(const void* header);
uint32_t mem_prefix_size_from_word(uint32_t index_word);
// Checks the blocks (check flags below); 0 when sound, 1000 when damage was
// found, 1009 for bad flags. With `raise` the damage is also raised;
// `detail` (may be null) describes what was found.
int mem_validate(uint32_t check_flags, int raise, mem_check_detail* detail);
// The full check between trace events 136 and 137.
int mem_check_traced();

// The bytes in use, most significant byte first: 0, or 1009 without an area.
TARNRUN_EXPORT int kQ_get_dynmem(uint8_t* area);
// mem_realloc_core without zeroing.
TARNRUN_EXPORT void* KQregetblk(void* data, uint32_t new_length);

// Records the process id that read-write locks use as their owner's
// process; refreshed in a child after fork().
void rt_process_id_cache();
}

// The process id recorded by rt_process_id_cache (recorded on first use).
uint32_t rt_process_id();

// Memory keys of the run-time's own blocks that several places name.
enum : uint32_t {
    mem_key_code = 1,
    mem_key_tables = 2,     // block tables and the free-check ring
    mem_key_rwlock = 185,
    mem_key_c_first = 0x8000,   // keys of C callers: 0x8000-0xFFFF
};

// Memory strategy bits.
enum : uint32_t {
    mem_strategy_guards = 0x00000001,       // guard words on new blocks
    mem_strategy_ring = 0x00000002,         // freed blocks wait in the free-check ring
    mem_strategy_reuse = 0x00000004,        // allocation may take a block back from the ring
    mem_strategy_pages_50_65 = 0x00200000,  // page guards for keys 50-65
    mem_strategy_pages_code = 0x00400000,   // page guards for keys 1, 164, 322, 410, 411
    mem_strategy_pages_all = 0x00800000,    // page guards for every key
    mem_strategy_untracked = 0x40000000,    // no block tables; clears every bit but the next
    mem_strategy_full_check = 0x80000000,   // full check before every allocate, free, reallocation
    mem_strategy_valid = 0xE0E0001F,
    mem_strategy_default = mem_strategy_guards,
    mem_free_check_default = 100,
};

// Flags of mem_validate.
enum : uint32_t {
    mem_check_live = 0x1,
    mem_check_ring = 0x2,
    mem_check_compact = 0x80000000,
};

// Kinds of damage (their texts are mem_damage_text).
enum : uint32_t {
    mem_damage_run_in_header = 0,
    mem_damage_run_out_data = 1,
    mem_damage_bad_header = 2,
    mem_damage_freed_overwrite = 3,
    mem_damage_bad_user_header = 4,
    mem_damage_os_check = 5,
    mem_damage_run_in_data = 6,
    mem_damage_bad_track = 7,
    mem_damage_bad_link = 8,
    mem_damage_kinds = 9,
};
const char* mem_damage_text(uint32_t kind);

// Operations of mem_control.
enum : uint32_t {
    mem_get_strategy = 0,
    mem_set_strategy = 1,
    mem_get_free_check_size = 2,
    mem_set_free_check_size = 3,
};
// 0, 1009 for an unknown operation, a strategy with invalid bits or a size
// of 0 (or above 2,147,483,647), 1000 when the ring cannot be made.
int mem_control(uint32_t operation, uint32_t* value);

// Moves a chained block to the head of another chain.
void mem_chain_move(void* data, void** from_head, void** to_head);
// The usable length of a block.
uint32_t mem_block_size(void* data);

// Executable memory: a page-granular block of key 1 with a 32-byte prefix.
// The length is rounded up so that prefix and data fill whole pages and is
// written back; `extra` bytes follow the pages and stay writable.
void* mem_code_alloc(uint32_t* length, uint32_t extra);
// Makes the pages read-and-execute; answers the block's total size, 0 on failure.
uint32_t mem_code_protect(void* data);
// Gives write access back and releases the block.
void mem_code_free(void* data);

// Runs the full check when strategy bit 0x80000000 is set.
void mem_check_if_enabled();

// Start-up and shut-down. Until mem_init has run, the first use of the
// manager runs both start-up entries itself.
void mem_os_reserve_init();
void mem_init();
void mem_apply_tunables(uint32_t strategy, uint32_t free_check_size);
void mem_term();

// Calls `routine` with the manager's lock held, so that no other thread is
// inside an allocation meanwhile; answers its result.
int mem_run_locked(int (*routine)(void* argument), void* argument);
// The manager's lock itself, for the stop of other threads: no thread may be
// stopped inside an allocation. Taken after the run-time area key's lock.
void mem_enter();
void mem_leave();
// a + b into *sum; false, storing nothing, when it does not fit 32 bits.
bool mem_add_checked(uint32_t a, uint32_t b, uint32_t* sum);

// Routine words of the kernel's per-thread run-time area, null until the
// kernel fills them. Each acts on the calling thread's area, and does
// nothing (answers 0) when the thread has none.
struct mem_thread_hooks {
    void (*set_low_memory)();                 // low-memory flag of the area := 1
    uint32_t (*thread_flags)();               // the area's thread flags
    void (*set_thread_flag)(uint32_t flag);   // adds a flag to them
};
extern mem_thread_hooks mem_thread;
// Server support's notice that memory has run out (null: none).
extern void (*mem_server_low_memory)();

// Thread flags the manager reads and sets.
enum : uint32_t {
    mem_thread_stopping = 0x10000002,   // both bits: a stop is in progress
    mem_thread_damage_seen = 0x20000000,
};

// The first damage that was reported (raised), if any: diagnosis of a run
// that ended with error 252.
bool mem_damage_reported(mem_check_detail* out);

// The bytes in use (blocks live or waiting in the ring), and the live
// blocks of both tables.
uint32_t mem_bytes_in_use();
uint32_t mem_live_blocks();

// Shared by the C entries (here and the string duplicate of the C
// interface): a C caller's key, and the result with its status.
bool mem_c_key(uint32_t key, uint32_t* out);
void* mem_c_result(void* block, uint32_t flags, int* status);
