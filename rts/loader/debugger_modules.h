// The late-bound parts of the debugger and mainframe-dialect modules: the
// debugger's switch handler (the kernel's switch registry calls it at
// start-up), its interrupt-break locator, the mainframe-dialect file
// type's loader, and their shut-down calls.
#pragma once
#include "loader/locator_chain.h"

// When "COBTRAV" is set and not empty, the debugger switch (run-time
// switch A at level 0) is on or a debugger server waits to attach, binds
// and calls the debugger module's "kQt_db_install" and keeps
// "kQt_db_deinit_np" for shut-down. Answers whether a debugger was installed.
bool ld_debugger_switch_handler();
// Start-up step: the handler becomes a switch observer, run once when the
// switches are first applied (the switch stage).
void ld_debugger_switch_start();
// The debugger's interrupt-break routine, bound once through
// "kQt_db_intbreak_loc"; null (and never called) when it is missing.
void* ld_debugger_interrupt_break();

// The loader of mainframe-dialect files. On its first call it binds
// "kQt_ld_390_load", leaves it in the thread area and answers null with
// status 4, so that the search puts it in its own place; without the
// module it loads nothing.
ld_entry* ld_mainframe_loader(rt_thread_area* area, ld_name* name, uint32_t request, ld_result* result);

// Shut-down: "kQt_ld_390_deinit" of a loaded mainframe module and the
// debugger's bound "kQt_db_deinit_np" run once.
void ld_support_modules_tidy();
