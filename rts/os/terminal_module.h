// The terminal module: "ttyscr.so", or "winscr.so" in a windowed
// application, loaded by absolute path from the library's directory and
// entered once per screen context to fill its terminal function table;
// the forwarders of the table's slots and of the DW* window routines.
#pragma once
#include <stdint.h>
#include "os/screen_context.h"
#include "tarnrun/tarnrun.h"   // the DW* window routines
#include "tarnrun/terminal_module.h"

// What loading takes from the layers above, which fill it from their constructors.
struct os_terminal_hooks {
    void* (*current_area)();                  // the calling thread's run-time area
    void (*load_failed)(const char* name);    // load error 164 naming the module; never returns
};
extern os_terminal_hooks os_terminal_needs;

// Fills the area's table when it is still empty (under the screen lock:
// the module's entry found on first use, then called with the context)
// and calls the start slot with (area, size); answers the start's result,
// 0 when the table was already filled, -1 when the module has no start.
int os_terminal_load(void* area, tarnrun_term_size* size);
// The session set-up the forwarders do: the screen layer's, or
// os_terminal_load alone until it is there.
void os_terminal_session(void* area);
// Forgets the module's entry (the next load looks it up again; for tests).
void os_terminal_forget();

// The forwarders' kinds of slot.
enum : uint32_t {
    os_term_forward_session = 0,   // the area looked up, the session set up
    os_term_forward_plain = 1,     // the caller's first argument is the area; no set-up
    os_term_forward_area = 2,      // the caller's first argument is the area; set-up first
};

extern "C" {
// The forwarders' target: the slot's routine, or one that answers -1 when
// the slot is null. `first` is the caller's first argument.
const void* os_terminal_forward_target(uint32_t slot, uint32_t kind, void* first);

// Slot forwarders by slot number (the symbol is os_term_slot_N); the
// window routines DW* are declared with the library's exports.
#define OS_TERM_SLOT(n) int os_term_slot_##n(TARNRUN_ANY_ARGUMENTS);
OS_TERM_SLOT(0) OS_TERM_SLOT(1) OS_TERM_SLOT(2) OS_TERM_SLOT(3) OS_TERM_SLOT(4) OS_TERM_SLOT(22)
OS_TERM_SLOT(23) OS_TERM_SLOT(6) OS_TERM_SLOT(9) OS_TERM_SLOT(10) OS_TERM_SLOT(11) OS_TERM_SLOT(27)
OS_TERM_SLOT(7) OS_TERM_SLOT(13) OS_TERM_SLOT(14) OS_TERM_SLOT(15) OS_TERM_SLOT(16) OS_TERM_SLOT(17)
OS_TERM_SLOT(18) OS_TERM_SLOT(21) OS_TERM_SLOT(25) OS_TERM_SLOT(26)
#undef OS_TERM_SLOT
}
