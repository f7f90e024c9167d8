// What the loaders share about a loaded program: the per-program hook
// registry (loader_hook_register) and the words through which execution
// control joins the loaders later: registration of a loaded program with
// the save-area layer, its release and `program_is_active` in the cancel
// paths, cancel callbacks, and `_kQfindp`'s calling-program context.
//
// Until execution control fills `ld_program_needs`, registration does
// nothing, no program is active, a release is agreed, a cancel callback is
// taken without being kept, no call has a calling-program context, and no
// thread runs a program whose directory the program search would try.
// The forwarders below say so in one place; the loaders call only them.
#pragma once
#include <stdint.h>
#include "kernel/thread_data.h"
#include "loader/load_table.h"
#include "tarnrun/program_record.h"

// What a hook is given: the program's configuration buffers, the word the
// registry keeps for this registration in this program (hooks 2 and 3 see
// the word of the hook 1 with the greatest rank below their own, the area
// their component's hook 1 made), the program's context flags and its
// header (null when it has none). The configuration engine's
// cf_program_view is the same record.
struct ld_program_view {
    const uint8_t* const* buffers;   // null-ended; null when the program carries none
    void* hook_word;
    uint32_t context_flags;          // ld_program_setup_failed when a hook 1 could not make its area
    const gen_program_record* header;
};
static_assert(sizeof(ld_program_view) == 16);

enum : uint32_t { ld_program_setup_failed = 0x1 };

// Hook 0 is given null.
typedef void (*ld_program_hook)(ld_program_view* program);

// The hook numbers: 0 once at start-up, 1 when a program is loaded and
// registered, 2 before each entry of a program, 3 when its outermost
// activation returns and at its cancel.
enum : uint32_t {
    ld_hook_start = 0,
    ld_hook_loaded = 1,
    ld_hook_entered = 2,
    ld_hook_left = 3,
    ld_hook_numbers = 4,
};

// One loaded program as the hooks see it, laid out by its loader (a
// generated-code file's program, a shared object's program). The loader
// sets header and buffers; the registry owns `words`. `memory` is the
// chain of the program's own blocks (memory/memory.h), released when the
// program goes: blocks that callers keep for it (the `_kQldyn` cells) hang
// there. Kind operation 6 of a program's entries answers its ld_program.
struct ld_program {
    const gen_program_record* header;
    const uint8_t* const* buffers;
    void** words;                    // one per registration, made by ld_program_loaded
    uint32_t word_count;
    uint32_t context_flags;
    void* memory;
};

// The program that owns an entry (kind operation 6), or null.
inline ld_program* ld_entry_owner(ld_entry* e)
{
    return e && e->ops && e->ops->owner ? reinterpret_cast<ld_program* (*)(ld_entry*)>(e->ops->owner)(e) : nullptr;
}

// Cancel callbacks (the stubs of unresolved names register at this rank).
typedef void (*ld_cancel_callback)(void* argument);
enum : uint32_t { ld_cancel_rank_stub = 1150 };

// The calling program's context of a CALL: whether its call sites cache,
// and its CALL status byte.
struct ld_calling_context {
    uint8_t caching;
    uint8_t* status_byte;
    ld_program* program;             // the calling program, or null
};

// Execution control fills these; every word may stay null.
struct ld_program_routines {
    int (*register_program)(ld_program* program);                 // 0, or a run-time error number
    int (*release_save_area)(ld_program* program);                // nonzero: released
    int (*program_is_active)(const ld_program* program);
    int (*cancel_callback_register)(ld_program* program, ld_cancel_callback routine, void* argument,
                                    uint32_t rank);               // 0, or a run-time error number
    bool (*calling_context)(ld_calling_context* out);             // false when there is none
    // The directory from which the thread's current program was loaded
    // (260 bytes); false when the thread runs no program.
    bool (*current_program_directory)(rt_thread_area* area, char* directory);
    // The call-through routine for an entry that is not natively callable
    // (or for every entry, with `through_control`), having stored the
    // entry, its name and index in the thread's call fields; null: none.
    void* (*call_through)(rt_thread_area* area, ld_entry* entry, const char* name, uint32_t through_control);
};
extern ld_program_routines ld_program_needs;

extern "C" {
// Registers a per-program hook. Within a hook number hooks run by
// ascending order, ties in registration order; a second registration of
// the same hook number and rank replaces the first. 0, or 105 when there
// is no memory for it (raised by callers that must have it).
int loader_hook_register(ld_program_hook routine, uint32_t hook, uint32_t order, uint32_t rank);
}

// Start-up: hook 0 runs once (a hook 0 may register further hooks,
// including hooks 0, which run too). Later calls do nothing.
void ld_program_hooks_start();
// Runs the hooks of a number for a program (hooks 2 and 3: execution
// control's prologue and epilogue).
void ld_program_hooks_run(ld_program* program, uint32_t hook);
// A program is loaded: it is registered (execution control) and hook 1
// runs for it. Answers 0, or the run-time error number (105 when its
// hook words cannot be had).
int ld_program_loaded(ld_program* program);
// A program's words go with it (its loader calls this when it frees it).
void ld_program_release(ld_program* program);
// Shut-down: every registration is freed; hook 0 may run again after a new start.
void ld_program_hooks_tidy();

// The forwarders of the forward references.
inline int ld_program_release_save_area(ld_program* p)
{
    return ld_program_needs.release_save_area ? ld_program_needs.release_save_area(p) : 1;
}
inline bool ld_program_is_active(const ld_program* p)
{
    return ld_program_needs.program_is_active && ld_program_needs.program_is_active(p);
}
inline int ld_program_cancel_callback(ld_program* p, ld_cancel_callback routine, void* argument, uint32_t rank)
{
    return ld_program_needs.cancel_callback_register ? ld_program_needs.cancel_callback_register(p, routine, argument, rank)
                                                     : 0;
}
inline bool ld_program_calling_context(ld_calling_context* out)
{
    return ld_program_needs.calling_context && ld_program_needs.calling_context(out);
}
