// Program cancellation: the release of a program's run-time state when its
// loader cancels it (its cancel list and release list run, its per-context
// data and registrations go, and its extension moves from chain 1 to chain
// 2), the deletion that follows when the loader drops the program, and the
// cancel procedures that programs register through CBL_CANCEL_PROC.
//
// A cancel-procedure handle is an entry of the live set of registrations:
// it is looked up there before anything reads it, and only the call that
// takes an entry out of its list frees it.
#pragma once
#include <stdint.h>
#include "kernel/procedure_lists.h"
#include "kernel/save_areas.h"
#include "tarnrun/export.h"

// rt_program_cancel modes.
enum : uint32_t {
    rt_cancel_keep_image = 0x02,        // with 0x04: the loader keeps the image; per-thread data is reset
    rt_cancel_keep_image_2 = 0x04,
    rt_cancel_all_contexts = 0x20,
    rt_cancel_contexts_only = 0x40,     // per-context programs: release the contexts, keep the program
    rt_cancel_keep_subsystem = 0x80,
};

// Ranks on a cancel list.
enum : uint32_t {
    rt_cancel_rank_program = 1128,      // the program's own termination callback
    rt_cancel_rank_component = 1150,    // components and library routines
};

// CBL_CANCEL_PROC answers.
enum : int {
    rt_cancel_proc_done = 0,
    rt_cancel_proc_no_memory = 1000,
    rt_cancel_proc_no_program = 1001,
    rt_cancel_proc_bad_parameter = 1009,
};

// The user's cancel procedure: (flags, kind, program header, user data).
typedef int (*rt_cancel_procedure)(uint32_t flags, uint32_t kind, gen_program_record* header, void* user_data);

enum : uint32_t {
    rt_memory_key_cancel_proc = 109,
    rt_memory_key_cancel_lists = 409,
    rt_memory_key_procs_array = 441,
};

// What cancellation needs of the layers above; filled by rts/exec. Null
// words do nothing (the memory map then holds nothing).
struct rt_cancel_hooks {
    // Per-thread program data: reset != 0 keeps the elements for re-initialisation.
    void (*thread_data_release)(rt_thread_area* area, gen_program_record* header, int reset);
    // The memory map: deregister an area (0 success), whether it still holds one.
    int (*map_deregister)(void* address, uint32_t length);
    int (*map_holds)(const void* address);
    // Removes the error and exit procedures registered at these addresses.
    void (*procs_remove)(void* const* addresses, int count);
    // The entry addresses under a program name (its entry, and the entry of
    // its name with an empty qualifier when the first says so): 0 to 2.
    int (*name_addresses)(rt_thread_area* area, const char* name, void** out);
    // The profiler's cancel hook.
    void (*profiler_cancel)(rt_thread_area* area, gen_program_record* header);
};
extern rt_cancel_hooks rt_cancel_needs;

extern "C" {
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_CANCEL_PROC(uint32_t function, uint32_t* block, uint32_t data_length);

// 1 released, 0 kept (ordinal 727).
int rt_program_cancel(rt_thread_area* area, gen_program_record* header, uint32_t mode);
void rt_program_delete(rt_thread_area* area, gen_program_record* header);   // ordinal 728
void rt_program_delete_keep_monitor(rt_thread_area* area, gen_program_record* header);
// Ordinal 2023 (rank, routine, data, data length); null without memory.
rt_callback_entry* rt_cancel_callback_add(gen_program_record* header, uint32_t rank, rt_callback_routine routine,
                                          const void* data, uint32_t data_length);
// Ordinal 2039.
rt_callback_entry* rt_cancel_callback_remove(rt_thread_area* area, rt_callback_entry* entry, int run);
rt_callback_entry* rt_release_callback_add(gen_program_record* header, uint32_t rank, rt_callback_routine routine,
                                           const void* data, uint32_t data_length);
void rt_program_procs_remove(rt_thread_area* area, gen_program_record* header);
}

// The cancel list to use: for a per-context program that of the thread's
// current data context, made on first use (run-time error 105 without memory).
rt_callback_list* rt_cancel_list_of(rt_thread_area* area, gen_program_record* header);

// The end-of-run cancel walk (rt_end_cancel).
void rt_cancel_at_end(uint32_t message, int (*comparison)(const void* a, const void* b));

// A data context goes: every per-context program on chain 1 runs the
// context's cancel list and drops its block for the slot.
void rt_cancel_context_drop(rt_thread_area* area, uint32_t slot);

// Start step: the live set of cancel procedures.
void rt_cancel_procs_init();
