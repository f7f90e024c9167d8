// CBL_ERROR_PROC, CBL_EXIT_PROC and the routines that raise errors on a
// program's behalf.
#include "cbl/error_routines.h"
#include "exec/call_glue.h"
#include "exec/error_procs.h"
#include "exec/exit_procs.h"
#include "kernel/run_time_errors.h"
#include "kernel/run_unit_stop.h"
#include "kernel/text_snprintf.h"
#include "kernel/trace.h"
#include <string.h>

namespace {

// Installs and removes error and exit procedures, and raises run-time errors or stops the run unit
// at a program's request. The two installers turn a flag byte into a procedure-list operation and
// answer 0, 1 or -1. The raising routines choose an error number and a message and hand them to
// the kQt_ calls, whose not returning they depend on: the statements after such a call assume its
// condition did not hold.
enum : int {
    msg_api_error = 33,
    msg_in_routine = 35,
    msg_api_error_handle = 45,
    msg_parenthesised = 49,
    name_limit = 259,
};

// The call-site descriptor: a 16-bit kind, and the name length as the fifth 16-bit word.
struct site_descriptor {
    uint16_t kind;
    uint16_t words[3];
    uint16_t name_length;
};

// Without an installed converter the target is left untouched, so a caller must put a usable text
// in it beforehand. The target needs 260 bytes.
void text_to_cstr(const char* source, int length, char* target)
{
    if (rt_text_needs.text_to_cstr)
        rt_text_needs.text_to_cstr(source, length, target, name_limit + 1, 0);
}

} // namespace

int cbl_api_error_number(int code)
{
    static const int16_t table[18] = {
        rts_error_memory_short,           // 1000
        rts_error_bad_argument,           // 1001
        rts_error_bad_argument,           // 1002
        rts_error_bad_argument,           // 1003
        rts_error_file_not_opened,        // 1004
        rts_error_memory_short,           // 1005
        rts_error_recoverable_100,        // 1006
        rts_error_env_not_set,            // 1007
        rts_error_operation_unsupported,  // 1008
        rts_error_bad_argument,           // 1009
        rts_error_recoverable_20,         // 1010
        rts_error_symbol_not_found,       // 1011
        rts_error_recoverable_36,         // 1012
        rts_error_operation_unsupported,  // 1013
        rts_error_bad_argument,           // 1014
        rts_error_bad_argument,           // 1015
        rts_error_bad_argument,           // 1016
        rts_error_bad_argument,           // 1017
    };
    // The range test guards the index: 1007 reads entry 7, rts_error_env_not_set, while 999 and
    // 1018 give 0, which the caller treats as a bad code.
    return code >= 1000 && code <= 1017 ? table[code - 1000] : 0;
}

int CBL_ERROR_PROC(const uint8_t* install_flag, void* const* procedure)
{
    rt_trace_api_event(rt_event_api_entered, rt_api_cbl_error_proc);
    int answer = -1;
    rt_plist_routine routine = procedure ? reinterpret_cast<rt_plist_routine>(*procedure) : nullptr;
    int kind = -1;
    // A null flag becomes 0xFF, which no case handles, so it answers -1 as an unknown flag does.
    switch (install_flag ? *install_flag : 0xFF) {
    case 0: kind = 2; break;
    case 252: kind = 1; break;
    case 254: kind = 0; break;
    case 1:
        answer = rt_plist_remove(rt_error_procs, nullptr, routine, 0) ? 0 : 1;
        break;
    default: break;
    }
    // The three installing flags differ just in the scope kind chosen above and share this call;
    // removal and unknown flags leave kind at -1 and skip it.
    if (kind >= 0)
        answer = rt_plist_add(&rt_error_procs, rt_plist_replace_rank, rt_error_proc_rank, rt_plist_scope_key(kind),
                              routine, rt_proc_cobol)
                     ? 0
                     : 1;
    rt_trace_api_event(rt_event_api_left, rt_api_cbl_error_proc);
    return answer;
}

int CBL_EXIT_PROC(const uint8_t* install_flag, cbl_exit_proc_block* block)
{
    rt_trace_api_event(rt_event_api_entered, rt_api_cbl_exit_proc);
    rt_plist_routine routine = block ? reinterpret_cast<rt_plist_routine>(block->procedure) : nullptr;
    uint8_t priority = block ? block->priority : 0;
    int answer = -1;
    switch (install_flag ? *install_flag : 0xF0) {
    case 0: answer = rt_exit_proc_install(routine, 64, 2, rt_proc_cobol); break;
    case 1: answer = rt_plist_remove(rt_exit_procs, nullptr, routine, 0) ? 0 : 1; break;
    // A query, not an installation: the rank found goes back into the caller's block. When the
    // procedure is not in the list, the block stays as it was and the answer is -1.
    case 2: {
        uint8_t rank = 0;
        if (rt_plist_find(rt_exit_procs, routine, &rank)) {
            block->priority = rank;
            answer = 0;
        }
        break;
    }
    case 3:
        // Priorities 200 to 209 are installed with 0 as the third argument and others with 2: 205
        // gives 0, 210 gives 2.
        answer = rt_exit_proc_install(routine, priority, priority >= 200 && priority <= 209 ? 0 : 2, rt_proc_cobol);
        break;
    case 255: answer = rt_exit_proc_install(routine, priority, 0, rt_proc_cobol); break;
    case 254: answer = rt_exit_proc_install(routine, 150, 0, rt_proc_cobol); break;
    case 253: answer = rt_exit_proc_install(routine, priority, 1, rt_proc_cobol); break;
    case 252: answer = rt_exit_proc_install(routine, 64, 1, rt_proc_cobol); break;
    default: break;
    }
    rt_trace_api_event(rt_event_api_left, rt_api_cbl_exit_proc);
    return answer;
}

void CBL_RTS_ERROR(int flags, int error_number, const char* name, int message, void* message_file, ...)
{
    rt_trace_api_event(rt_event_api_entered, rt_api_cbl_rts_error);
    if (flags != 0)
        kQt_rt_error_msgid(rts_error_bad_argument, rt_kind_execution, nullptr, msg_api_error, "CBL_RTS_ERROR", error_number);
    // Application message files are not read yet: with a file handle there is no text.
    const char* text = message != 0 && !message_file && rt_text_needs.message ? rt_text_needs.message(message)
                                                                               : nullptr;
    // With no text to expand, the error is raised by number alone. The formatting below relies on
    // control not coming back from here, since text would be null.
    if (!text)
        kQt_rt_error(error_number, rt_kind_execution, name);
    char detail[256];
    va_list args;
    va_start(args, message_file);
    int n = text_vsnprintf(detail, sizeof detail, text, args);
    va_end(args);
    if (n < 0 && rt_text_needs.copy_marked)
        rt_text_needs.copy_marked(detail, detail, sizeof detail, 1);
    // The expanded text is passed as an argument to "%s", so a percent sign that came in with a
    // value is not taken as a format again.
    kQt_rt_error_msgtxt(error_number, rt_kind_execution, name, "%s", detail);
}

void CBL_RUNTIME_ERROR(int flags, const char* text)
{
    rt_trace_api_event(rt_event_api_entered, rt_api_cbl_runtime_error);
    if (flags != 0)
        kQt_rt_error_msgid(rts_error_bad_argument, rt_kind_execution, nullptr, msg_api_error, "CBL_RUNTIME_ERROR",
                           rts_error_program_error);
    // The program's text fills a place in a numbered message. A null text reaches the plain error
    // below.
    if (text)
        kQt_rt_error_msgid(rts_error_program_error, rt_kind_execution, nullptr, msg_parenthesised, text);
    kQt_execerr(rts_error_program_error);
}

void CBL_ERROR_API_REPORT(int code, const char* routine_name, void* handle)
{
    // The caller context may give no descriptor, so site can be null, and each use below tests it
    // first.
    auto* site = reinterpret_cast<const site_descriptor*>(uintptr_t(caller_context_call()));
    // Codes below 1000 are raised unchanged as run-time error numbers; the table covers 1000 to
    // 1017.
    if (code < 1000)
        kQt_execerr(code);
    int error = cbl_api_error_number(code);
    if (error == 0 || (site && site->kind == 0))
        kQt_rt_error_msgid(rts_error_bad_argument, rt_kind_execution, nullptr, msg_in_routine, "CBL_ERROR_API_REPORT");
    // Kinds 1 and 2 report the name and code; other kinds, and a caller with no descriptor, report
    // the handle as well.
    int message = site && (site->kind == 1 || site->kind == 2) ? msg_api_error : msg_api_error_handle;
    // This preset is what the message shows for kind 1, for a null routine name, or when no
    // converter is installed.
    char name[name_limit + 1] = "CBL_";
    // The descriptor's length is capped at 259 to fit the buffer: 300 is passed as 259. Without a
    // descriptor no length is known, and -1 is passed.
    if (site && site->kind != 1 && routine_name)
        text_to_cstr(routine_name, site->name_length > name_limit ? int(name_limit) : int(site->name_length), name);
    else if (!site && routine_name)
        text_to_cstr(routine_name, -1, name);
    if (message == msg_api_error)
        kQt_rt_error_msgid(error, rt_kind_execution, nullptr, message, name, code);
    kQt_rt_error_msgid(error, rt_kind_execution, nullptr, message, name, code, handle);
}

void CBL_ABORT_RUN_UNIT(uint32_t exit_code)
{
    rt_trace_api_event(rt_event_api_entered, rt_api_cbl_abort_run_unit);
    uint32_t block = 0, result = 0;
    rt_thread_area* area = nullptr;
    // Without a marked block the area stays null; termination is then given null, and the lock
    // release falls back on rt_thread_area_peek.
    if (caller_context_probe(&block, &result) && block)
        area = *reinterpret_cast<rt_thread_area**>(uintptr_t(block) + call_context_area_offset);
    // Termination and the release of the kept error lock both come before the stop, after which
    // this function does no further work.
    rt_run_termination_guarded(area, 1, 0);
    rt_error_kept_lock_release(area ? area : rt_thread_area_peek());
    rt_run_unit_stop(exit_code, rt_stop_signal_other);
    // Should the stop return, it is asked for again, so control does not go back to the program
    // that aborted.
    for (;;)
        rt_run_unit_stop(exit_code, rt_stop_signal_other);
}
