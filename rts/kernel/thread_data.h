// Thread-local data keys and the per-thread run-time area.
//
// A key describes one kind of per-thread block: its size and the routines
// that initialise and tidy it. A thread's first request for the key's block
// allocates, zero-fills and initialises it; later requests are one get on
// the thread's slot, with no lock. The run-time area key yields the
// per-thread run-time area, everything the run-time knows about one thread.
//
// Thread-local storage is reached only through the thread-key operations
// table (os/thread_keys.h).
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "kernel/registered_locks.h"
#include "platform/jump.h"
#include "tarnrun/export.h"

// Called with (identity pointer, block data, parameter). The identity is
// the block's owning thread, also when another thread frees the block.
typedef void (*rt_tls_routine)(uint32_t* identity, void* data, void* parameter);

struct rt_tls_key_record;

// The key object: static, two words.
struct rt_tls_key {
    rt_tls_key_record* record;   // null once the key is closed (or before it is made)
    uint32_t state;
};
static_assert(sizeof(rt_tls_key) == 8);

enum : uint32_t {
    rt_tls_open = 0,
    rt_tls_closing = 1,   // closed while other threads held blocks: no new block, old ones may go
    rt_tls_closed = 2,
};

struct rt_tls_block;

// Allocated at key creation, zero-filled (memory key 182).
struct rt_tls_key_record {
    rt_lock lock;                  // guards the record and its list
    uint32_t slot;                 // the thread-key slot of this key
    rt_tls_routine initialise;
    rt_tls_routine tidy;
    uint32_t block_size;
    void* default_parameter;
    rt_tls_block* head;            // all threads' blocks, newest first
    rt_tls_key* key;               // the key object the record was made for
    uint32_t closing;              // 1 once closed with blocks left; 2 while the close completes
    rt_tls_key_record* next_closing;   // in the list of records whose close waits for their blocks
};
static_assert(sizeof(rt_tls_key_record) == 68);
static_assert(offsetof(rt_tls_key_record, slot) == 32);
static_assert(offsetof(rt_tls_key_record, head) == 52);

// Per-thread block (memory key 183): this header, then the data.
struct rt_tls_block {
    rt_tls_block* next;
    rt_tls_block** back;           // the word that points to this block; null for the head
    uint32_t identity;             // the owning thread
    rt_tls_key_record* record;     // the key generation the block belongs to
};
static_assert(sizeof(rt_tls_block) == 16);

enum : uint32_t {
    rt_memory_key_tls_record = 182,
    rt_memory_key_tls_block = 183,
};

// The per-thread run-time area: the data of the run-time area key,
// zero-filled at creation. Reserved words keep room for the fields that
// errors, exit procedures, the screen and run units add.
struct rt_thread_area {
    uint32_t thread_identity;
    void* owner_record;              // the thread library's record of the thread
    void* current_frame;             // the COBOL program executing in this thread
    plat_jump_buffer stop_point;     // program-level stop point (a CALL that regains control on STOP RUN)
    uint32_t stop_point_active;
    uint32_t stop_point_mark;        // save-area mark to unwind to before the jump
    plat_jump_buffer recovery_point; // a stop requested during the tidy jumps back here
    uint32_t termination_state;      // 0 idle, 1 tidying
    uint32_t io_error;
    uint32_t error_in_progress;
    uint32_t last_error;
    uint32_t termination_error;
    uint32_t host_entry;             // 1 when COBOL code is entered from a host
    uint32_t save_area_marks[3];     // how far the save-area chain unwinds before each kind of stop
    plat_jump_buffer* alt_stop_point;
    uint32_t alt_stop_active;
    uint32_t exit_code;
    uint32_t termination_flags;
    uint32_t thread_flags;
    plat_jump_buffer* run_unit_stop_point;   // stop point of a run unit started inside the process
    uint32_t run_unit_stop_mark;
    void* exit_procedures;           // the thread's exit-procedure list
    uint32_t stop_state;             // 0 running, 1 being stopped by another thread, 2 stopped
    void* console_lock;
    void* screen_driver;
    void* run_unit;
    void* error_hooks[4];
    void (*end_routine)(void* user_data);   // a host's own routine, run when the area is tidied
    void* user_data;
    uint32_t user_data_set;          // end_routine gets user_data when set, else null
    uint32_t busy_depth;             // busy sections this thread is inside
    uint32_t low_memory;             // 1 once an allocation of the process failed (the memory manager sets it)
    uint32_t locate_depth;           // the loader's locates this thread is inside; only the outermost locks the chain
    uint32_t loader_last_error;      // the error number of the thread's last locate
    void* loader_late_bound;         // a late-bound locator's or loader's real routine, left before it answers status 4
    uint32_t mapping_depth;          // the mapping file system's claims this thread is inside
    void* mapping_seen;              // the (name, tail) pairs those claims have built; freed by the outermost
    // Blocks of spare words kept for the subsystems that add fields; each
    // block is replaced by its named fields when they land.
    char* byte_stream_list_value;    // 208: the "$" search list being walked (a copy), or null
    uint32_t byte_stream_list_offset;    // where its next element begins
    uint32_t byte_stream_list_state;     // the list walk's state word
    uint32_t byte_stream_list_index;     // the element index of the last element taken
    // --
    uint32_t fh_last_error;              // 224: the file handler's last error (status forming sets it too)
    uint32_t fh_last_error_kept;         // 228: the same code, which only kQ_fh_set_lasterror sets
    // --
    void* thread_exit_first;             // 232: the thread exit procedures (a procedure list: first entry,
    void* thread_exit_monitor;           //      then its monitor)
    uint32_t save_areas_spare[10];       // 240
    // --
    // 280: the prologue and the thread's program storage
    uint16_t pending_entry_flags;    // ORed into the next activation pushed
    uint8_t load_unit_flags;         // 0x02: cleared on return to a program of another load unit
    uint8_t debug_run_flags;         // 0x01, 0x02: the thread runs under the debugger
    void* dyn_entry;                 // the dynamically bound entry to call, null when unresolved
    const char* dyn_entry_name;      // the name and load error to report when it is null
    uint16_t dyn_entry_error;
    uint16_t dyn_entry_argc;         // its parameter count without a descriptor
    const void* dyn_call_descriptor; // the descriptor during a direct call of the entry
    void* prog_storage_list;         // the thread's elements of per-thread program data
    void* mixed_list;                // records of non-COBOL frames between activations
    uint32_t program_storage_spare[2];
    void* debug_session;             // the debug session the thread runs under, or null
    void* base_activation;           // the run unit's base activation under the debugger
    uint8_t nested_run_point;        // a nested run entered from outside COBOL is active
    uint8_t recovery_point_set;      // the run-unit start or an exit procedure set a recovery point
    uint8_t exit_pending;            // a run-unit exit is in progress
    uint8_t reserved_program_storage;
    // --
    // CALL by name (rts/exec/call_by_name.h): 328
    int (*top_call_resume)(rt_thread_area* area, int reason);   // the result of a jump to the stop point
    void* call_entry;                // the call-through routines' target (a load-table entry)
    const char* call_name;           // the name it was called by (the entry's own name)
    int32_t call_index;              // its entry index, -1 when its kind has none
    void* start_entry;               // the program call_start_program enters
    uint32_t redirect_cancel_off;    // nonzero: a redirected CANCEL does not call its program
    uint32_t reserved_calls[6];
    // --
    uint32_t data_context;               // 376: the slot of the thread's current data context (0 the default)
    uint32_t* context_counts;            // 380: the thread's attach counts, by data-context slot
    uint32_t context_count_size;         // 384: elements of context_counts
    uint32_t context_spare;              // 388
    // --
    uint32_t reserved_ru_area[4];        // 392: run-unit control area and run-time resources
    // --
    uint32_t reserved_spawn[4];          // 408: process creation and run units
    // --
    // 424: run-unit records and their events
    uint8_t ru_no_defer;                 // bit 0: this thread's errors are processed here even when
                                         //        its run unit defers them to its creator
    uint8_t ru_events_spare[3];
    uint32_t reserved_ru_events[7];      // 428
    // --
    void* signal_table;                  // 456: the thread's signal callbacks and in-handler flags
    uint32_t memory_fault_count;         // 460: faults since the signals were last re-armed
    uint32_t main_entry;                 // 464: nonzero while a main entry runs the run unit
    uint32_t reserved_signals;           // 468
    // --
    uint32_t signal_defer_count;         // 472: depth of signal-deferred regions
    uint32_t signal_pending;             // 476: a signal that arrived inside such a region
    uint32_t signal_defer_taken;         // 480: the locks the outermost region's begin took
    uint32_t signal_dispatch_holds;      // 484: error-lock holds of the thread's signal dispatches
    // --
    uint32_t reserved_switches[2];       // 488: run-time switches and core dumps
    // --
    // 496: the command line (kernel/command_line.h)
    void* cmdline_parameter;             // 496: the thread's command-line parameter block, null until built
    const uint8_t* cmdline_item;         // 500: the item that parameter describes
    // -- 504: the main entries
    uint32_t main_nesting;               // 504: the nesting word, cleared before the main program is entered
    uint32_t main_program;               // 508: 1 while the thread runs the main program of a main entry
};
static_assert(sizeof(rt_thread_area) == 512);
static_assert(offsetof(rt_thread_area, owner_record) == 4);
static_assert(offsetof(rt_thread_area, current_frame) == 8);
static_assert(offsetof(rt_thread_area, stop_point) == 12);
static_assert(offsetof(rt_thread_area, stop_point_active) == 36);
static_assert(offsetof(rt_thread_area, recovery_point) == 44);
static_assert(offsetof(rt_thread_area, termination_state) == 68);
static_assert(offsetof(rt_thread_area, host_entry) == 88);
static_assert(offsetof(rt_thread_area, exit_code) == 112);
static_assert(offsetof(rt_thread_area, termination_flags) == 116);
static_assert(offsetof(rt_thread_area, thread_flags) == 120);
static_assert(offsetof(rt_thread_area, stop_state) == 136);
static_assert(offsetof(rt_thread_area, run_unit) == 148);
static_assert(offsetof(rt_thread_area, busy_depth) == 180);
static_assert(offsetof(rt_thread_area, locate_depth) == 188);
static_assert(offsetof(rt_thread_area, loader_last_error) == 192);
static_assert(offsetof(rt_thread_area, loader_late_bound) == 196);
static_assert(offsetof(rt_thread_area, mapping_depth) == 200);
static_assert(offsetof(rt_thread_area, mapping_seen) == 204);
static_assert(offsetof(rt_thread_area, fh_last_error) == 224);
static_assert(offsetof(rt_thread_area, fh_last_error_kept) == 228);
static_assert(offsetof(rt_thread_area, byte_stream_list_value) == 208);
static_assert(offsetof(rt_thread_area, byte_stream_list_index) == 220);
static_assert(offsetof(rt_thread_area, thread_exit_first) == 232);
static_assert(offsetof(rt_thread_area, thread_exit_monitor) == 236);
static_assert(offsetof(rt_thread_area, pending_entry_flags) == 280);
static_assert(offsetof(rt_thread_area, dyn_entry) == 284);
static_assert(offsetof(rt_thread_area, dyn_entry_error) == 292);
static_assert(offsetof(rt_thread_area, dyn_call_descriptor) == 296);
static_assert(offsetof(rt_thread_area, prog_storage_list) == 300);
static_assert(offsetof(rt_thread_area, program_storage_spare) == 308);
static_assert(offsetof(rt_thread_area, base_activation) == 320);
static_assert(offsetof(rt_thread_area, nested_run_point) == 324);
static_assert(offsetof(rt_thread_area, data_context) == 376);
static_assert(offsetof(rt_thread_area, cmdline_parameter) == 496);
static_assert(offsetof(rt_thread_area, context_counts) == 380);
static_assert(offsetof(rt_thread_area, context_spare) == 388);
static_assert(offsetof(rt_thread_area, top_call_resume) == 328);
static_assert(offsetof(rt_thread_area, call_entry) == 332);
static_assert(offsetof(rt_thread_area, call_index) == 340);
static_assert(offsetof(rt_thread_area, redirect_cancel_off) == 348);
static_assert(offsetof(rt_thread_area, ru_no_defer) == 424);
static_assert(offsetof(rt_thread_area, main_nesting) == 504);

enum : uint32_t {
    rt_thread_flags_own_run_unit = 0x3,          // the thread runs a run unit of its own: `run_unit`
                                                 // is its record (kernel/run_unit_record.h)
    rt_thread_flags_inner_run_unit = 0x1000001,  // a run unit started inside the process
    rt_thread_flags_run_unit_scope = 0x1000003,  // any of these: the record's scope key is the thread's
    rt_thread_flags_ru_proc_seen = 0x10000000,   // a deferring run unit's error procedure has seen the error
};

extern "C" {
// The run-time area key: exported so that sibling modules reach the same key.
TARNRUN_EXPORT extern rt_tls_key kQ_thread_area_key;

// Raises 105 when memory fails, 108 when no slot can be had. A key that is
// open already is answered as it is.
rt_tls_key* rt_tls_key_create(rt_tls_key* key, uint32_t block_size, rt_tls_routine initialise,
                              rt_tls_routine tidy, void* default_parameter);
// The calling thread's block, created on first use. Raises 198 when the key
// is not open or the get fails, 105 when memory fails.
void* rt_thread_area_get(rt_tls_key* key, uint32_t* identity, void* parameter);
// The calling thread's block or null; never creates.
void* rt_tls_peek(rt_tls_key* key);
// Frees one block of any thread (also of a key whose close waits for its
// blocks; the last one completes the close).
void rt_tls_block_free(void* data, void* parameter);
void rt_tls_block_free_locked(void* data, void* parameter);   // the caller holds the key's lock
// 0 closed, 1 closing: other threads still hold blocks.
int rt_tls_key_close(rt_tls_key* key);
// 1 with the lock held when the key is open, else 0.
int rt_tls_key_lock(rt_tls_key* key);
void rt_tls_key_unlock(rt_tls_key* key);
// The first block's data (null given) or the next one's; null at the end.
void* rt_tls_next(rt_tls_key* key, void* data);
void rt_tls_key_lock_unregister(rt_tls_key* key);
void rt_tls_key_lock_register(rt_tls_key* key);
// -1 without an operations table.
uint32_t rt_thread_id_current();

rt_thread_area* rt_thread_area_get_with(void* owner_record);
void rt_thread_area_free(void* area);
int rt_thread_area_lock();
void rt_thread_area_unlock();
rt_thread_area* rt_thread_area_next(rt_thread_area* area);
// 0 when the key is not open, else 1 with the key's lock still held.
int rt_threads_stop_others(rt_thread_area* keep, uint32_t flags);
}

enum : uint32_t {
    rt_stop_others_threads = 0x1,   // stop the other threads (with the resets that follow)
    rt_stop_others_keep_too = 0x2,  // free the kept area as well
};

// Steps of the initialisation and tidy lists.
void rt_thread_area_key_create();
void rt_thread_area_key_close();

// The calling thread's run-time area, created on first use.
inline rt_thread_area* rt_thread_area_current()
{
    return static_cast<rt_thread_area*>(rt_thread_area_get(&kQ_thread_area_key, nullptr, nullptr));
}
// The calling thread's run-time area, or null; never creates.
inline rt_thread_area* rt_thread_area_peek() { return static_cast<rt_thread_area*>(rt_tls_peek(&kQ_thread_area_key)); }
bool rt_thread_area_key_open();

// The data of one of the calling thread's blocks of an earlier generation
// of the key, whose close waits for it (the key was closed, and maybe made
// again, while this thread held a block); null when there is none.
void* rt_tls_own_closing(rt_tls_key* key);

// The thread library's hooks, all optional.
struct rt_thread_library_hooks {
    void* (*create_owner)(rt_thread_area* area);
    void (*area_created)(rt_thread_area* area, void* owner);
    void (*release_owner)(void* owner, int flags);
    void (*run_unit_end)(rt_thread_area* area, uint32_t exit_code);
    int (*is_library_thread)(void* owner);
    void (*detach_thread)(void* owner);
};
static_assert(sizeof(rt_thread_library_hooks) == 24);
extern rt_thread_library_hooks rt_thread_library;

// Per-thread routines of the other components, run when an area is made
// and when it is tidied, in the order of the fields. Null until the
// components that own them fill them.
struct rt_thread_area_hooks {
    void (*debugger_thread_start)(rt_thread_area* area);
    void (*screen_thread_start)(rt_thread_area* area);
    void (*byte_stream_thread_start)(rt_thread_area* area);
    void (*numeric_thread_start)(rt_thread_area* area);
    void (*generated_buffers_tidy)(rt_thread_area* area);
    void (*byte_stream_thread_tidy)(rt_thread_area* area);
    void (*screen_thread_tidy)(rt_thread_area* area);
    void (*heap_thread_tidy)(rt_thread_area* area);
    void (*program_storage_tidy)(rt_thread_area* area);   // the thread's per-thread program data
    void (*server_thread_tidy)(rt_thread_area* area);
    void (*signal_thread_tidy)(rt_thread_area* area);     // the thread's signal table
};
extern rt_thread_area_hooks rt_area_hooks;

// What the stop of other threads needs of other components; null until filled.
struct rt_stop_others_hooks {
    void (*memory_lock)();            // the memory manager's lock, taken after the area key's
    void (*memory_unlock)();
    void (*cobdir_lock_reset)();
    void (*thread_gone)(rt_thread_area* area);   // the dynamic trace facility's notice
};
extern rt_stop_others_hooks rt_stop_others_needs;
