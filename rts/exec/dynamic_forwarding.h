// Dynamic component forwarding and the call gates of i386 callers: entries
// that reach a component known only by name ("kQFH" the file handler,
// "VEZE" the accept and display component) with the caller's own
// arguments, the two gates of dynamically bound calls, and small pieces of
// code that the loader copies and the debugger interface points to.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "loader/dynamic_components.h"   // ldyn_name_record
#include "tarnrun/export.h"

// Set by the debugger interface: the handler the trampoline calls and its
// three arguments.
struct debug_break_block {
    void (*handler)(uint32_t, uint32_t, uint32_t);
    uint32_t arguments[3];
};
static_assert(sizeof(debug_break_block) == 16);

// What the gates hand on to execution control (the CALL of a dynamically
// bound entry). Until execution control fills these, a gate's call raises
// run-time error 200 and its count stays the one the caller's marked
// routine holds.
struct call_gate_hooks {
    // The caller's argument words and its context result (the call's
    // descriptor, or 0); answers the entry's EDX:EAX.
    uint64_t (*entry_call)(const uint32_t* arguments, uint32_t context);
    // The argument-word count the callee-pops gate removes, from the one
    // read 20 bytes into the caller's marked routine (0 without a marker).
    uint32_t (*argument_words)(uint32_t count);
};
extern call_gate_hooks call_gate_needs;

extern "C" {
extern ldyn_name_record ldyn_record_kqfh;   // "kQFH"
extern ldyn_name_record ldyn_record_veze;   // "VEZE"
extern debug_break_block debug_break;

// EAX = a name record, ECX = its slot; the caller's stack arguments are
// left in place: enters the component's entry, which returns straight to
// the caller with its EDX:EAX. A component that cannot be found raises
// run-time error 173 naming it.
TARNRUN_EXPORT void _kQldyn();
// The file-handler interface: _kQldyn with the "kQFH" record (operation
// code and file control block are the caller's arguments).
TARNRUN_EXPORT void EXTFH();
// _kQldyn with the "VEZE" record.
void kq_ldyn_call();

// The gates of dynamically bound calls. Each tests its own caller's return
// address for a context marker into registered code and hands the marked
// routine's answer (0 without one) and the address of its own stack
// arguments to call_gate_needs.entry_call. The caller of the first removes
// the arguments; the second removes call_gate_needs.argument_words of them
// itself before it returns.
void call_gate_caller_pops();
void call_gate_callee_pops();

// ECX = the target: pops ST(0) and stores it there as a double.
TARNRUN_EXPORT void store_fpu_double();

// The lazy-binding thunk: ldyn_thunk_size() position-independent bytes
// that call ldyn_thunk_resolve with the address of the copy + 5 on the
// stack, take that word off again and jump to the entry it answers; the
// caller's arguments are untouched.
const uint8_t* ldyn_thunk_template();
uint32_t ldyn_thunk_size();

// Saves EBP, ECX and EDX, calls debug_break.handler with its three
// arguments (the first stored first), restores them and breaks (SIGTRAP).
void debug_break_trampoline();
// The debugger interface's default callbacks: they return at once.
void debug_callback_none();
void debug_callback_none_2();
}

enum : uint32_t { ldyn_thunk_length = 17 };
