// Raising run-time errors. None of the raising entries returns.
//
// A raised error is formatted into one message, the thread's termination
// procedures run, the message goes to the error procedures (the last of
// which, at rank 128, displays it) and the run unit ends with code 32.
// Outside the running phase, and for errors during error processing, a
// one-line report is written instead and the process ends with code 32.
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include "kernel/run_unit_record.h"
#include "kernel/thread_data.h"
#include "platform/console.h"
#include "rts_error_numbers.h"
#include "tarnrun/export.h"

enum : int {
    rt_kind_load = 1,
    rt_kind_runtime = 2,
    rt_kind_execution = 3,
    rt_kind_io = 4,
    rt_kind_object_code = 5,
};

// The error processor: every raise ends here. `detail_message` is -1 when
// there is none; `name` and `detail_format` may be null.
[[noreturn]] void rt_error_process(int error_number, int kind, const char* name, uint32_t location1,
                                   uint32_t location2, const char* detail_format, int detail_message,
                                   va_list* arguments);

// A thread's error hook, installed by a sibling component with thread-flags
// bit 0x800; called in phases 1 (before termination), 2 (message built) and
// 3 (after the error procedures). Answering 0 in phase 1 skips the
// termination procedures; in phase 2 it skips the error procedures.
typedef void (*rt_error_resume_routine)(rt_thread_area* area);
typedef int (*rt_error_hook)(rt_thread_area* area, int phase, rt_error_resume_routine resume);
// A display routine shows one finished message and answers the error
// procedures' continue value.
typedef int (*rt_error_display_routine)(char* message);
typedef void (*rt_error_notify_routine)(rt_thread_area* area, void* frame, int error_number, int is_io,
                                        const char* name, const char* detail);

enum : uint32_t {
    rt_thread_flags_error_hook = 0x800,
    rt_thread_flags_debugger_error = 0x4000000,
};

// The thread area's words that error processing uses.
inline int32_t& rt_error_in_progress(rt_thread_area* a) { return reinterpret_cast<int32_t&>(a->error_in_progress); }
// error_hooks[0]: the hook; [1]: the hook code; [2]: the hook message;
// [3]: the activation the error was raised in, which the hook's resume
// unwinds to.
inline rt_error_hook rt_error_hook_of(rt_thread_area* a) { return reinterpret_cast<rt_error_hook>(a->error_hooks[0]); }
inline void rt_error_hook_set(rt_thread_area* a, rt_error_hook hook) { a->error_hooks[0] = reinterpret_cast<void*>(hook); }
inline uint32_t rt_error_hook_code(rt_thread_area* a) { return uint32_t(uintptr_t(a->error_hooks[1])); }
inline char* rt_error_hook_message(rt_thread_area* a) { return static_cast<char*>(a->error_hooks[2]); }
inline void* rt_error_resume_frame(rt_thread_area* a) { return a->error_hooks[3]; }

enum : uint32_t {
    rt_termination_idle = 0,
    rt_termination_tidy = 1,
    rt_termination_exit_procedure = 2,
    rt_termination_procedures = 3,
};

// Process-wide state of error processing.
struct rt_error_state {
    int32_t phase;                 // 0 initialisation, 1 running, -1 finalisation
    plat_console_stream stream;    // the error stream, or the output stream in CGI mode
    const char* pending_header;    // written once before the first error text
    char* buffer;                  // capacity + 2 bytes, for the error-number trailer
    uint32_t capacity;
    uint32_t length;
    uint32_t guard_owner;
    int32_t guard_code;
    rt_error_display_routine display;
};
extern rt_error_state rt_errors;

// Settings that error processing reads; the word reads the run-time's
// tunables (tests may point it elsewhere).
enum rt_error_setting_id : int {
    rt_setting_console_redirection,
    rt_setting_errors_to_stderr,
    rt_setting_switch_byte_10,   // bit 4: pause after a displayed error
    rt_setting_switch_byte_16,   // bit 0: file status 9 shown in the ANS85 form
};
extern uint32_t (*rt_error_setting)(rt_error_setting_id id);

// Text services of the components above the kernel, which fill these words
// from their constructors: the cut-and-mark copy, the run-time messages and
// the COBOL text copy.
struct rt_text_hooks {
    char* (*copy_marked)(char* target, const char* source, size_t size, int mark);
    const char* (*message)(int number);
    int (*text_to_cstr)(const char* source, int length, char* target, int capacity, int flags);
};
extern rt_text_hooks rt_text_needs;

// Work of the components above the kernel; null until they fill it.
struct rt_error_hooks {
    void (*termination_procedures)(rt_thread_area* area);   // exit procedures of ranks 0-127
    void (*procedures_run)(char* message);                  // the error procedures of the caller's scope
    void (*trace_error)(int error_number, int kind, const char* name, const char* detail_format);
    void (*terminal_shutdown)();                            // a windowed application's screen handling
    // The start of the loaded code that holds a code address, for the
    // offset of an error's location; 0 when no loaded image holds it.
    uint32_t (*code_start)(uint32_t address);
    // What a deferring run unit's light tidy resets of the state its thread
    // shares with the process (the condition-variable registry).
    void (*deferred_tidy)(rt_thread_area* area);
    // The pause's wait for a key (null: the console's own wait) and the
    // terminal's restore before an error ends the process at once.
    void (*key_wait)();
    void (*terminal_restore)();
};
extern rt_error_hooks rt_error_needs;

// The phase changes of start-up and tidy. A start after a tidy begins in
// the initialisation phase again.
void rt_error_phase_initial();
void rt_error_phase_running();
void rt_error_phase_final();
// Start-up and tidy of the module's own state (the error-procedure list is
// made by its owner, which calls these).
void rt_error_streams_init();
void rt_error_buffer_create();
void rt_error_buffer_free();

extern "C" {
[[noreturn]] TARNRUN_EXPORT void kQt_execerr(int error_number);
[[noreturn]] TARNRUN_EXPORT void kQt_rt_error(int error_number, int kind, const char* name);
[[noreturn]] TARNRUN_EXPORT void kQt_rt_error_loc(int error_number, int kind, const char* name, uint32_t location1,
                                                  uint32_t location2);
[[noreturn]] TARNRUN_EXPORT void kQt_rt_error_msgid(int error_number, int kind, const char* name, int message, ...);
[[noreturn]] TARNRUN_EXPORT void kQt_rt_error_msgtxt(int error_number, int kind, const char* name,
                                                     const char* format, ...);
[[noreturn]] TARNRUN_EXPORT void kQt_ld_error_name(int error_number, const char* name);
[[noreturn]] void rt_runtime_error_name(int error_number, const char* name);
[[noreturn]] void rt_io_status_error(const uint8_t* status, const char* name);
// The raise of a failed load request, from the request's error number,
// program name and second name (null when it has none); the loader's
// ordinal entry reads its request block into these.
[[noreturn]] void rt_load_error_names(int error_number, const char* name, const char* second_name);
[[noreturn]] TARNRUN_EXPORT void rt_error_in_routine(int error_number, const char* routine);
[[noreturn]] TARNRUN_EXPORT void rt_error_in_xroutine(int error_number, unsigned routine);
// Internal consistency failure: kind 0 means execution error.
[[noreturn]] void rt_assert_fail(int error_number, int kind, const char* ident, const char* source_file,
                                 unsigned line, unsigned second_line);
[[noreturn]] TARNRUN_EXPORT void _kQerr(int error_number, uint32_t segment, uint32_t offset);
[[noreturn]] TARNRUN_EXPORT void _kQerr2(int error_number, const char* source_file, unsigned line);
[[noreturn]] TARNRUN_EXPORT void _kQerr3(int error_number, const char* source_file, unsigned line,
                                         unsigned line_after_replace);
[[noreturn]] TARNRUN_EXPORT void _kQiD78F(const uint8_t* error_byte);
[[noreturn]] TARNRUN_EXPORT void _kQundef();
[[noreturn]] TARNRUN_EXPORT void kQ_RTSERR(int error_number, const char* name, const char* text);
[[noreturn]] TARNRUN_EXPORT void kQ_pp_error();
TARNRUN_EXPORT int kQ_get_errno(int* target);
// Appends run-time message `number`, formatted, to the message buffer.
TARNRUN_EXPORT void _kQbldrtsmsg(int number, ...);

int rt_error_ends_run_unit(void* run_unit, int error_number);
void rt_run_termination_guarded(rt_thread_area* area, int lock, int signal);
// Before a run-unit stop that a stop point may survive: when the calling
// thread keeps the error lock from its termination procedures and the
// process will go on, the lock is let go.
void rt_error_kept_lock_release(rt_thread_area* area);
uint32_t rt_error_lock_enter();
void rt_error_lock_leave();
void rt_error_lock_init();
void rt_error_lock_delete();

// The console display and the registered display procedure (rank 128).
int rt_error_display_console(char* message);
int rt_error_display_proc(void* message, uint32_t value);
void rt_error_hook_resume(rt_thread_area* area);

// Routine words exported as data.
extern rt_error_notify_routine rt_error_notify_hook;   // told of each error
extern void (*rt_error_pre_display_hook)();            // called before each console display
}

void rt_error_vbuild(int number, va_list arguments);

// Flags word A of a run-unit record (kernel/run_unit_record.h).
extern uint32_t (*rt_run_unit_flags_a)(void* record);

// The light tidy of a run unit that defers its errors, in place of the
// termination procedures: its exit procedures run at its end, from the
// run-unit end event, and the error lock is not kept, since the process
// goes on once the run unit has ended.
void rt_error_deferred_tidy(rt_thread_area* area);
