// Linux signals as the library's signal numbers, and their delivery.
//
// One process-wide handler is installed per caught signal. A kernel fault
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE with si_code > 0) runs the fault
// routine on the faulting thread, on that thread's alternate stack. Every
// other caught signal only writes its number to a self-pipe, and the
// run-time's signal thread runs the asynchronous routine for it.
#pragma once
#include <stddef.h>
#include <stdint.h>

// One row of the table of caught signals.
struct plat_signal_row {
    int host;            // the Linux signal
    int library;         // the library's number, 0 for a console event
    int console_event;   // the console event it stands for, or -1
};

// The rows, and their count.
const plat_signal_row* plat_signal_rows(size_t* count);
// The row of a Linux signal, or null when it is not caught.
const plat_signal_row* plat_signal_row_of_host(int host_signal);
// The Linux signal that stands for a library number (SIGSEGV for 11), or 0.
int plat_signal_host_of(int library_signal);
// The Linux signal that stands for a console event, or 0.
int plat_signal_host_of_console(int console_event);

// The processor state at a fault (i386).
struct plat_registers {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp, esp, eip, eflags;
    uint16_t cs, ds, es, fs, gs, ss;
};

// What kind of fault the kernel reported (from the signal and si_code).
enum plat_fault_kind : int {
    plat_fault_other = 0,
    plat_fault_access,          // SIGSEGV
    plat_fault_misaligned,      // SIGBUS BUS_ADRALN
    plat_fault_bus,             // other SIGBUS
    plat_fault_illegal,         // SIGILL
    plat_fault_privileged,      // SIGILL ILL_PRVOPC
    plat_fault_int_divide,      // SIGFPE FPE_INTDIV
    plat_fault_int_overflow,    // FPE_INTOVF
    plat_fault_float_divide,    // FPE_FLTDIV
    plat_fault_float_overflow,  // FPE_FLTOVF
    plat_fault_float_underflow, // FPE_FLTUND
    plat_fault_float_inexact,   // FPE_FLTRES
    plat_fault_float_invalid,   // FPE_FLTINV and any other SIGFPE
    plat_fault_float_subscript, // FPE_FLTSUB
};

// What the fault routine learns of a kernel fault.
struct plat_fault {
    int host_signal;
    int library_signal;
    plat_fault_kind kind;
    int code;                  // si_code
    uint32_t data_address;     // si_addr
    bool write;                // the page fault was a write (the i386 error code)
    bool stack_overflow;       // the address lies just below the thread's stack
    plat_registers registers;
};

// Runs on the faulting thread, on its alternate stack. It may leave by a
// non-local jump; plat_signal_unblock then re-arms the signal.
typedef void (*plat_fault_routine)(const plat_fault* fault);
// Runs on the signal thread, one signal at a time.
typedef void (*plat_async_routine)(int host_signal);
void plat_signal_routines(plat_fault_routine fault, plat_async_routine async);

// What a signal's disposition was.
enum plat_disposition : int {
    plat_disposition_default = 0,
    plat_disposition_ignore = 1,
    plat_disposition_other = 2,   // a handler of the host's own
    plat_disposition_ours = 3,
};

// Installs the library's handler unless the signal is ignored (an ignored
// signal stays ignored). Answers the disposition found.
plat_disposition plat_signal_catch(int host_signal);
// The disposition, read without changing it.
plat_disposition plat_signal_disposition(int host_signal);
// Unblocks the signal in the calling thread's mask.
void plat_signal_unblock(int host_signal);
// Puts the default disposition back and raises the signal: for a fault
// signal, the faulting instruction's re-run ends the process when this
// returns from the fault routine.
void plat_signal_default_action(int host_signal);
// Restores the disposition the library replaced for one signal.
void plat_signal_restore(int host_signal);
// Restores every disposition the library replaced and stops the signal
// thread.
void plat_signal_restore_all();
// Stops the signal thread alone (the handlers stay).
void plat_signal_thread_stop();

// The calling thread's alternate stack, made once per thread; false when
// it cannot be had. plat_signal_alt_stack_free releases it.
bool plat_signal_alt_stack();
void plat_signal_alt_stack_free();

// Whether the calling thread is the run-time's signal thread.
bool plat_signal_on_signal_thread();
// 1 while the signal thread runs and waits for a signal (it then holds
// nothing of the run-time's), else 0: the callers that ask whether a thread
// is alone in the process leave such a thread out.
uint32_t plat_signal_thread_idle();
