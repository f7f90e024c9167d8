// The late-bound parts of the debugger and mainframe-dialect modules: the
// debugger's switch handler (the kernel's switch registry calls it at
// start-up), its interrupt-break locator, the mainframe-dialect file
// type's loader, and their shut-down calls.
#pragma once
#include "loader/locator_chain.h"

// The debugger is wanted when "COBTRAV" is set and not empty, the
// run-time's debugger switch is on (switch A at level 0), or a debugger
// waits to attach (its shared mutex exists: a named object of this user,
// or of the debugger's group, never one another user made). Then binds and
// calls the debugger module's "kQt_db_install" and keeps
// "kQt_db_deinit_np" for shut-down. Answers whether a debugger was
// installed.
bool ld_debugger_switch_handler();

// Start-up: the switch handler becomes a switch observer, told once when
// the switches are first applied (the switch stage); the debugger hook
// (rt_debugger.call_hook, which every sender of a debugger event calls)
// becomes the dynamic-install routine below; the hook it held is kept.
void ld_debugger_start();
// The dynamic-install routine, with the hook's arguments: binds and calls
// "kQt_db_dyninst_p", then calls the hook again, which the debugger has
// replaced, and answers what it answers. When the routine is missing, or
// the debugger left the hook as it was, the kept hook is put back and the
// answer is -1 (the sender then takes its notification path).
int ld_debugger_dynamic_install(void* area, uint32_t event, uint32_t value, const char* text, uint32_t a,
                                uint32_t b, uint32_t c);
// The debugger's interrupt-break routine, bound once through
// "kQt_db_intbreak_loc"; null (and never called) when it is missing.
void* ld_debugger_interrupt_break();

// The loader of mainframe-dialect files. On its first call it binds
// "kQt_ld_390_load", leaves it in the thread area and answers null with
// status 4, so that the search puts it in its own place; without the
// module it loads nothing.
ld_entry* ld_mainframe_loader(rt_thread_area* area, ld_name* name, uint32_t request, ld_result* result);

// Shut-down: "kQt_ld_390_deinit" of a loaded mainframe module and the
// debugger's bound "kQt_db_deinit_np" run once; a debugger hook that is
// still the dynamic-install routine gets its kept hook back.
void ld_support_modules_tidy();
