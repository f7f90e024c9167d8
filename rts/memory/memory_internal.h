// The memory manager's block layout and state, shared by its sources.
// Every routine here expects the manager's lock to be held, unless it
// says otherwise.
#pragma once
#include "memory/memory.h"
#include "platform/lock.h"
#include "rts_error_numbers.h"
#include "trace_event_numbers.h"
#include <stddef.h>
#include <string.h>

enum : uint32_t {
    mem_guard_word = 0xFABCCBAF,   // guards, and the fill of freed blocks in the ring
    mem_ok = 0,
    mem_failure = 1000,
    mem_bad_argument = 1009,
    mem_error_no_memory = rts_error_memory_short,
    mem_error_invalid_request = rts_error_internal_fault,
    mem_error_damage = rts_error_memory_damaged,
    mem_damage_message = 41,
    mem_block_limit = 0x7FFFFFFF,   // the largest block, prefix and trailer counted
};

// Header flags.
enum : uint16_t {
    mem_flag_chained = 0x0001,
    mem_flag_code = 0x0002,
    mem_flag_callback = 0x0004,
    mem_flag_kind_mask = 0x000F,
    mem_flag_page_guarded = 0x2000,
    mem_flag_moved = 0x4000,
    mem_flag_guarded = 0x8000,
};

// Index word: the slot, and the kind of prefix.
enum : uint32_t {
    mem_index_guarded = 0x80000000,
    mem_index_chained = 0x40000000,
    mem_index_code = 0x20000000,
    mem_index_callback = 0x10000000,
    mem_index_page_guarded = 0x01000000,
    mem_index_kind_mask = 0xFF000000,
    mem_index_slot_mask = 0x00FFFFFF,
    mem_untracked = 0x00FFFFFF,        // not in a block table
    mem_slot_limit = 0x00FFFFFF,       // slots 0 to 0xFFFFFE
    mem_code_prefix = 32,
};

struct mem_header {
    uint16_t flags;
    uint16_t key;
    uint16_t tail_pad;     // low 4 bits: pattern bytes behind the data of a guarded page-guarded block
    uint16_t spare;
    uint32_t total_size;   // the whole block, leading guard and trailer included
    union {
        mem_header* prev;     // chained: the newer neighbour
        uint32_t code_tail;   // code block: the bytes behind its pages
    };
    mem_header* next;      // chained: the older neighbour
    mem_release_callback callback;
};
static_assert(sizeof(mem_header) == 24);
static_assert(offsetof(mem_header, key) == 2 && offsetof(mem_header, tail_pad) == 4);
static_assert(offsetof(mem_header, total_size) == 8 && offsetof(mem_header, prev) == 12);
static_assert(offsetof(mem_header, next) == 16 && offsetof(mem_header, callback) == 20);

// A block table. A slot holds a live block's header address (4-byte
// aligned), or, when free, the number of the next free slot plus one,
// shifted up by one bit with the low bit set.
struct mem_table {
    uintptr_t* slots;
    uint32_t capacity;
    uint32_t count;        // one past the highest used slot
    uint32_t free_head;    // first free slot plus one; 0 when none
    uint32_t live;         // live blocks in the table
};

// The free-check ring: freed blocks kept allocated and filled with the
// guard pattern until their place comes round again.
struct mem_ring {
    mem_header** entries;
    uint32_t capacity;
    uint32_t cursor;
};

// A failure found under the lock, raised after leaving it.
struct mem_error {
    int code;               // 0 none
    int message;            // -1 none; 41 for damage (with `damage`)
    mem_check_detail damage;
    unsigned line;          // of the failing check
};

struct mem_state {
    uint32_t ready;             // 1 once the start-up entries have run
    uint32_t strategy;
    uint32_t free_check_size;
    uint32_t bytes_in_use;
    uint32_t stop_checking;     // set by the first damage report
    uint32_t exhausted;         // set on the first exhaustion of a heap
    uint32_t page_mask;         // page size less one
    mem_table tables[2];        // key 1, all other keys
    mem_ring ring;
    uint32_t damage_reported;
    mem_check_detail first_damage;
};
extern mem_state mm;
extern plat_lock mem_lock;

// The manager's consistency reports name this source.
inline constexpr const char* mem_source_ident = "mmkey";
inline constexpr const char* mem_source_file = "mmkey";

// Locking; entering also runs the start-up entries on first use.
void mem_enter();
void mem_leave();

// --- layout -------------------------------------------------------------
inline uint32_t mem_prefix_of(bool guarded, bool chained, bool callback, bool code)
{
    if (code)
        return mem_code_prefix;
    uint32_t header = callback ? 24 : chained ? 20 : 12;
    return ((guarded ? 4 : 0) + header + 15) & ~7u;
}
inline uint32_t mem_prefix_of(const mem_header* h)
{
    return mem_prefix_of(h->flags & mem_flag_guarded, h->flags & mem_flag_chained, h->flags & mem_flag_callback,
                         h->flags & mem_flag_code);
}
inline uint8_t* mem_raw_of(mem_header* h)
{
    return reinterpret_cast<uint8_t*>(h) - ((h->flags & mem_flag_guarded) ? 4 : 0);
}
inline uint8_t* mem_data_of(mem_header* h) { return mem_raw_of(h) + mem_prefix_of(h); }
inline uint32_t* mem_index_of(void* data) { return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(data) - 8); }
// The header of a block known to be live (one a caller hands back is found
// with mem_live_header instead).
inline mem_header* mem_header_of(void* data)
{
    uint32_t word = *mem_index_of(data);
    uint8_t* raw = static_cast<uint8_t*>(data) - mem_prefix_size_from_word(word);
    return reinterpret_cast<mem_header*>(raw + ((word & mem_index_guarded) ? 4 : 0));
}
inline uint32_t mem_index_kind(const mem_header* h)
{
    uint32_t w = 0;
    if (h->flags & mem_flag_guarded)
        w |= mem_index_guarded;
    if (h->flags & mem_flag_chained)
        w |= mem_index_chained;
    if (h->flags & mem_flag_code)
        w |= mem_index_code;
    if (h->flags & mem_flag_callback)
        w |= mem_index_callback;
    if (h->flags & mem_flag_page_guarded)
        w |= mem_index_page_guarded;
    return w;
}
// Bytes behind the data: the trailing guard, the pattern bytes of a
// page-guarded block, or a code block's tail.
inline uint32_t mem_trailer_of(const mem_header* h)
{
    if (h->flags & mem_flag_code)
        return h->code_tail;
    if (h->flags & mem_flag_page_guarded)
        return h->tail_pad & 0xF;
    return (h->flags & mem_flag_guarded) ? 4 : 0;
}
inline uint32_t mem_data_length(mem_header* h) { return h->total_size - mem_prefix_of(h) - mem_trailer_of(h); }
inline uint32_t mem_load_word(const uint8_t* p)
{
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
}
inline void mem_store_word(uint8_t* p, uint32_t w) { memcpy(p, &w, 4); }

// Whether blocks of the key are page-guarded under the strategy.
bool mem_key_page_guarded(uint32_t key);

// --- block tables (memory_tables.cpp) --------------------------------------
mem_table& mem_table_of(uint32_t key);
// Enters a block; false when the table cannot grow (error set beyond the
// slot limit, else the heap had no memory).
bool mem_table_enter(mem_header* h, uint32_t* slot, mem_error* err);
void mem_table_leave(uint32_t key, uint32_t slot);
// Whether the slot of the table for `key` holds `h`.
bool mem_slot_holds(uint32_t key, uint32_t slot, const mem_header* h);
void mem_slot_set(uint32_t key, uint32_t slot, mem_header* h);
// Calls visit(h, slot) for each live block of a table until it answers false.
template <class Visit> bool mem_table_walk(mem_table& t, Visit visit)
{
    for (uint32_t i = 0; i < t.count; ++i) {
        uintptr_t v = t.slots[i];
        if (v && !(v & 1) && !visit(reinterpret_cast<mem_header*>(v), i))
            return false;
    }
    return true;
}
void mem_tables_compact(mem_error* err);
// Shut-down: frees the tables that hold no block; answers the live blocks left.
uint32_t mem_tables_term();
// The strategy falls back to untracked blocks, as before a table error.
void mem_strategy_fall_back();

// --- the live-block index (memory_live.cpp) ----------------------------------
// Enters a new block; false when the index cannot grow.
bool mem_live_enter(mem_header* h, void* data);
void mem_live_leave(mem_header* h, void* data);
// The header of the live block with this data address, or null: nothing
// is read at the address.
mem_header* mem_live_header(const void* data);
// The data address of the live block with this header, or null.
void* mem_live_data(const mem_header* h);
// Whether a chain link may be followed: null, or a live chained block's header.
bool mem_live_link(const mem_header* link);
// Shut-down: frees the index when it holds no block.
void mem_live_term();

// --- checks (memory_checks.cpp) ---------------------------------------------
// Guards of one block: false with the damage described.
bool mem_guards_sound(mem_header* h, mem_check_detail* d);
// The fill of a ring entry.
bool mem_fill_sound(mem_header* h, mem_check_detail* d);
void mem_fill(mem_header* h);
// Checks a live block that a caller hands back: its header, slot and guards.
bool mem_block_sound(mem_header* h, void* data, mem_check_detail* d);
// An address handed back that is no live block's (a double free, a foreign
// or an unmapped address): damage kind 4, described without reading it.
void mem_describe_foreign(mem_check_detail* d, const void* data);
// A chained block whose link is no live chained block's header: kind 8.
bool mem_links_sound(mem_header* h, mem_check_detail* d);
// Records damage for raising after the lock is left; false (nothing
// recorded) once checking has stopped.
bool mem_report(const mem_check_detail& d, mem_error* err);
// The full check (mem_validate's flags) without raising.
bool mem_full_check(uint32_t flags, mem_check_detail* d, mem_error* err);
// Runs the full check when the strategy asks for it before each call.
void mem_check_before_call(mem_error* err);
void mem_describe(mem_check_detail* d, mem_header* h, uint32_t kind, const void* address);
// An invalid request (error 200) or a table or protection failure (105).
void mem_fail(mem_error* err, int code, unsigned line);
// Outside the lock: raises what `err` holds, if anything. Damage found
// while the thread's run unit is stopping only marks the thread.
void mem_raise(const mem_error& err);

// --- the ring (memory_ring.cpp) ------------------------------------------
bool mem_ring_active();
// Keeps a freed block, releasing the one whose place it takes.
void mem_ring_put(mem_header* h, mem_error* err);
// A ring block of the key and total size whose fill is intact, taken out
// of the ring; null when none.
mem_header* mem_ring_take(uint32_t key, uint32_t total, mem_error* err);
// A ring of `capacity` keeping the newest entries; false when it cannot be made.
bool mem_ring_resize(uint32_t capacity, mem_error* err);
// Releases every entry (checking each when asked) and frees the ring.
void mem_ring_drop(bool check, mem_error* err);
template <class Visit> bool mem_ring_walk(Visit visit)
{
    for (uint32_t i = 0; i < mm.ring.capacity; ++i)
        if (mm.ring.entries[i] && !visit(mm.ring.entries[i]))
            return false;
    return true;
}

// --- releasing (memory_blocks.cpp) ------------------------------------------
// A freed block: the trace event, then the ring or its heap or pages.
void mem_release(mem_header* h, mem_error* err);
// Gives the block's memory back at once.
void mem_give_back(mem_header* h, mem_error* err);

// --- page-granular blocks (memory_pages.cpp) ----------------------------------
// Raw memory for a page-guarded block of `prefix` + `length` bytes that ends
// 0-7 bytes before a no-access page; *pad receives those bytes.
uint8_t* mem_pages_obtain(uint32_t prefix, uint32_t length, uint32_t* pad, mem_error* err);
void mem_pages_give_back(mem_header* h, mem_error* err);
void mem_code_give_back(mem_header* h, mem_error* err);

// --- trace events ------------------------------------------------------------
// 13-17 lie below the schema range and go untyped.
enum : uint32_t {
    mem_event_alloc = rt_event_memory_allocated,
    mem_event_free = rt_event_memory_freed,
    mem_event_realloc = rt_event_memory_reallocated,
    mem_event_free_moved = rt_event_memory_freed_moved,
    mem_event_left_at_end = rt_event_memory_left_at_end,
    mem_event_check_begin = rt_event_memory_check_begins,
    mem_event_check_end = rt_event_memory_check_ends,
    mem_event_exhausted = rt_event_memory_exhausted,
    mem_event_damage = rt_event_memory_damaged,
};
