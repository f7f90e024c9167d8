// The signal layer: per-thread tables of signal callbacks, the catcher that
// dispatches to them, the default callbacks, re-arming after a non-local
// exit, and the console control handler.
//
// Signal numbers are the library's own (2, 4, 8, 11, 15, 21, 22); the
// platform's delivery maps Linux signals onto them. Faults run the catcher
// on the faulting thread; every other signal and the console events run on
// the run-time's signal thread.
#pragma once
#include <atomic>
#include <stdint.h>

struct rt_thread_area;

enum : int {
    os_sigint = 2,
    os_sigill = 4,
    os_sigfpe = 8,
    os_sigsegv = 11,
    os_sigterm = 15,
    os_sigbreak = 21,
    os_sigabrt = 22,
    os_signal_count = 23,   // tables are indexed 0 to 22; only 1 to 22 are dispatched
};

// Console events, as the console control handler receives them.
enum : uint32_t {
    os_console_ctrl_c = 0,
    os_console_ctrl_break = 1,
    os_console_close = 2,
    os_console_logoff = 5,
    os_console_shutdown = 6,
};

// Bits of the interrupt-key state word: 0x08 and 0x20 hold console
// interrupts; 0x01 records that one arrived while held.
enum : uint32_t {
    os_interrupt_arrived = 0x01,
    os_interrupt_held = 0x08,
    os_interrupt_held_break = 0x20,
};

// Nonzero: handled, carry on. Zero: not handled.
typedef int (*os_signal_callback)(int signal, int value);

// The start-up and tidy of the signal layer (the component step
// "exceptions and signals"); the first routes the calling thread.
void os_signal_init();
void os_signal_term();
extern "C" {   // exported by ordinal
// Signal set-up of a later COBOL thread; registrations are kept only when
// `keep` is nonzero.
void os_signal_thread_init(int keep);
// Routes a signal of the calling thread to a callback.
void os_signal_set_callback(int signal, os_signal_callback callback);
// Restores the fault signals' handling of an area.
void os_signal_rearm_sync(rt_thread_area* area);
// Re-arms the calling thread's signals after a non-local exit from a
// callback; answers the thread's area.
rt_thread_area* os_signal_reset();
// TRUE (1) handled, FALSE (0) pass the event on.
int os_console_ctrl_handler(uint32_t event);
}
// As os_signal_reset; with a nonzero `check`, refuses (0) while an
// asynchronous signal's callback runs. 1 when done.
int os_signal_reset_guarded(int check);
// The default callback of a signal (2, 15, 21, 22: the termination
// handling; 4, 8, 11: the run-time errors), or null.
os_signal_callback os_signal_default_callback(int signal);
// The tunable signal_regime's element for the signal (element 0 first).
uint32_t os_signal_regime(int signal);
// The signal's regime is 2, or the host ignores it.
bool os_signal_ignored(int signal);

// Console-event routing: SIGINT, SIGQUIT and SIGHUP reach
// os_console_ctrl_handler while it is on. The initialisation of the
// signal-handler chain turns it on; detach turns it off.
void os_console_routing_on();
void os_console_routing_off();
bool os_console_routing_active();

extern std::atomic<uint32_t> os_interrupt_key_state;

// What the signal layer takes from the signal-handler chain and the
// switches above it. Null fields are skipped.
struct os_signal_needs_t {
    void* (*handler_add)(int scope, int signal, int priority, os_signal_callback);
    void (*handler_remove)(void* handle);
    int (*signal_default)(int signal);
    void (*handler_chain_reset)(int signal);
    void (*switch_register)(void* node);
    void (*switch_deregister)(void* node);
};
extern os_signal_needs_t os_signal_needs;

// The words of a thread's run-time area that this layer owns, in the
// area's order (the kernel checks the layout).
struct os_signal_area_words {
    void* signal_table;
    uint32_t memory_fault_count;
    uint32_t main_entry;
};

// What the signal layer takes from the kernel; filled by the kernel's
// constructor. Null fields are skipped.
struct os_signal_kernel_t {
    rt_thread_area* (*area_current)();              // the calling thread's area, made when missing
    rt_thread_area* (*area_peek)();                 // without making one
    os_signal_area_words* (*words_of)(rt_thread_area* area);
    uint32_t (*defer_word)(rt_thread_area* area);   // the signal-deferral word, for the trace
    uint32_t (*regime_get)(uint32_t index);         // an element of the tunable signal_regime
    void (*regime_set)(uint32_t index, uint32_t value);
    uint8_t (*error_mode)();                        // the configuration's error-mode byte
    void (*execerr)(int error_number);              // does not return
    void (*error_signal)(int error_number, int signal);   // by message number, the signal as insert; does not return
    bool (*trace_wanted)();                         // trace flag 0x100 at level 3 or lower
    void (*trace_signal)(uint32_t signal, uint32_t defer_word);
};
extern os_signal_kernel_t os_signal_kernel;

// Whether the run-time is initialised (_kQinit nonzero).
bool os_runtime_initialised();

// Frees the thread table of an area that is tidied (and the calling
// thread's alternate stack when the area is its own).
void os_signal_thread_tidy(rt_thread_area* area);

// The process error mode that the switch-change procedure computes from the
// error-mode byte: 0x8000 (no open-file error box), plus 0x0001 (fail
// critical errors) for bit 0 and 0x0002 (no fault error box) for bit 1.
// Linux has no error mode; nothing reads the word.
extern uint32_t os_error_mode_word;
void os_error_mode_proc(void* node);
