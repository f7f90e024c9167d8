// The error processor: the message, the termination procedures, the error
// procedures and the end of the run unit; the error lock, the guarded
// termination and the console display.
//
// Error processing leaves by non-local jumps and by the end of the
// process: nothing here holds an object with a destructor across a call.
#include "kernel/run_time_errors.h"
#include "kernel/tunables.h"
#include "kernel/environment_reader.h"
#include "kernel/message_files.h"
#include "kernel/debugger_notice.h"
#include "kernel/run_time_state.h"
#include "kernel/run_unit_stop.h"
#include "kernel/save_areas.h"
#include "kernel/text_snprintf.h"
#include "kernel/trace.h"
#include "memory/memory.h"
#include "os/library_attach.h"
#include "os/os_error.h"
#include "platform/console.h"
#include "platform/fork_hooks.h"
#include "platform/lock.h"
#include "platform/process_end.h"
#include "platform/sleep.h"
#include <stdlib.h>
#include <string.h>

rt_error_state rt_errors;
rt_text_hooks rt_text_needs;
rt_error_hooks rt_error_needs;
rt_error_notify_routine rt_error_notify_hook;
void (*rt_error_pre_display_hook)();

namespace {

const char product[] = "rts32";

enum : int {
    msg_unknown = 5, msg_load = 6, msg_io = 7, msg_runtime = 8, msg_execution = 9,
    msg_ans74 = 10, msg_alternate = 11, msg_number = 12, msg_heading = 13, msg_error_text = 14,
    msg_text_not_found = 15, msg_object_code = 16, msg_ans85 = 22, msg_press_key = 28,
};

enum : uint32_t {
    detail_size = 256,   // 255 characters and a NUL
    number_size = 81,
    debugger_error_event = 521,
    memory_key_error_buffer = 133,
};

plat_lock error_lock;
uint32_t error_lock_made;
uint32_t error_lock_keeper;   // the thread that keeps the lock from its termination procedures

// The error lock is held across error and termination procedures, so a
// fork does not wait for it and the child makes it new. The formatting
// guard of a thread the child does not have is let go with it.
void after_fork_in_child()
{
    if (__atomic_load_n(&rt_errors.guard_owner, __ATOMIC_ACQUIRE) != rt_thread_id_current()) {
        rt_errors.guard_code = 0;
        __atomic_store_n(&rt_errors.guard_owner, 0, __ATOMIC_RELEASE);
    }
}

__attribute__((constructor)) void arm_fork_hooks()
{
    plat_fork_renew(&error_lock);
    plat_fork_child(after_fork_in_child);
}

// The settings come from the run-time's tunables.
uint32_t tunable_setting(rt_error_setting_id id)
{
    switch (id) {
    case rt_setting_console_redirection: return rt_tunable_value(tn_console_redirection);
    case rt_setting_errors_to_stderr: return rt_tunable_value(tn_errors_to_stderr);
    case rt_setting_switch_byte_10: return rt_tunable_value(tn_switch_bytes, 10);
    case rt_setting_switch_byte_16: return rt_tunable_value(tn_switch_bytes, 16);
    }
    return 0;
}

plat_console_stream error_stream() { return rt_errors.stream; }

const char* message_text(int number)
{
    return rt_text_needs.message ? rt_text_needs.message(number) : nullptr;
}

int vformat(char* buffer, size_t size, const char* format, va_list arguments)
{
    if (size == 0)
        return -1;
    return text_vsnprintf(buffer, size, format, arguments);
}

int format(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vformat(buffer, size, format, args);
    va_end(args);
    return n;
}

void cut_and_mark(char* buffer, size_t size)
{
    if (rt_text_needs.copy_marked)
        rt_text_needs.copy_marked(buffer, buffer, size, 1);
    else if (size)
        buffer[size - 1] = 0;
}

void write_pending_header(plat_console_stream stream)
{
    if (const char* header = __atomic_exchange_n(&rt_errors.pending_header, nullptr, __ATOMIC_ACQ_REL))
        plat_console_write(stream, header);
}

[[noreturn]] void end_now()
{
    plat_console_flush(error_stream());
    plat_console_flush(plat_console_output);
    if (rt_error_needs.terminal_restore)
        rt_error_needs.terminal_restore();
    plat_process_end_now(32);
}

[[noreturn]] void end_exit() { plat_process_exit(32); }

void fatal_report(int error_number)
{
    plat_console_stream stream = error_stream();
    write_pending_header(stream);
    plat_console_print(stream, "%s: Fatal Error while attempting to process error %d\n", product, error_number);
    plat_console_flush(stream);
}

// Whether the run-unit stop will jump back into the process (a stop point,
// or a recovery point of a tidy or exit procedure) rather than end it.
bool stop_resumes(const rt_thread_area* area)
{
    return area->stop_point_active || area->termination_state != 0 ||
           (area->alt_stop_active && area->alt_stop_point) ||
           ((area->thread_flags & rt_thread_flags_inner_run_unit) == rt_thread_flags_inner_run_unit &&
            area->run_unit_stop_point);
}

} // namespace

// The lock kept since the termination procedures is let go when the
// process goes on: else every later error of another thread waits for ever.
void rt_error_kept_lock_release(rt_thread_area* area)
{
    if (area && stop_resumes(area) && __atomic_load_n(&error_lock_keeper, __ATOMIC_ACQUIRE) == rt_thread_id_current()) {
        __atomic_store_n(&error_lock_keeper, 0, __ATOMIC_RELEASE);
        rt_error_lock_leave();
    }
}

namespace {

[[noreturn]] void end_run_unit()
{
    rt_error_kept_lock_release(rt_thread_area_peek());
    rt_run_unit_stop(32, rt_stop_reason_10);
    for (;;)
        end_exit();
}

bool init_thread_before_init()
{
    return __atomic_load_n(&_kQinit, __ATOMIC_ACQUIRE) == 0 &&
           __atomic_load_n(&rt_init_owner, __ATOMIC_ACQUIRE) == rt_thread_id_current();
}

// Step 4: the process-wide guard of the formatting stage.
void take_guard(int error_number)
{
    uint32_t me = rt_thread_id_current();
    if (__atomic_load_n(&rt_errors.guard_owner, __ATOMIC_ACQUIRE) == me) {
        if (rt_errors.guard_code == -1)
            end_now();
        fatal_report(rt_errors.guard_code);
        rt_errors.guard_code = -1;
        end_exit();
    }
    for (;;) {
        uint32_t idle = 0;
        if (__atomic_compare_exchange_n(&rt_errors.guard_owner, &idle, me, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE))
            break;
        plat_sleep_ms(1);
    }
    rt_errors.guard_code = error_number;
}

void clear_guard()
{
    rt_errors.guard_code = 0;
    __atomic_store_n(&rt_errors.guard_owner, 0, __ATOMIC_RELEASE);
}

int call_hook(rt_thread_area* area, int phase)
{
    rt_error_hook hook = rt_error_hook_of(area);
    return hook ? hook(area, phase, rt_error_hook_resume) : 1;
}

int heading_message(int kind, uint32_t location1)
{
    switch (kind) {
    case rt_kind_load: return msg_load;
    case rt_kind_runtime: return msg_runtime;
    case rt_kind_execution: return msg_execution;
    case rt_kind_io: return msg_io;
    case rt_kind_object_code: return location1 == 0xFFFFFFFFu ? msg_execution : msg_object_code;
    default: return msg_unknown;
    }
}

void build(int number, ...)
{
    va_list args;
    va_start(args, number);
    rt_error_vbuild(number, args);
    va_end(args);
}

// Step 17: the message in the buffer, with the error-number trailer.
void assemble(const char* heading, const char* name, const char* number_text, uint32_t offset, uint32_t segment,
              int error_number, const char* detail)
{
    rt_errors.length = 0;
    rt_errors.buffer[0] = 0;
    build(msg_heading, heading ? heading : "", name, number_text, offset, 1, segment);
    bool headed = rt_errors.length > 0;
    if (error_number != 0) {
        char text[msg_slot_text_max + 1];
        if (kQt_rt_error_message(error_number, text))
            build(msg_error_text, text);
        else
            build(msg_text_not_found, error_number);
    }
    size_t room = rt_errors.capacity - rt_errors.length;
    if (detail[0] && room > 1) {
        // Appended unchanged: the detail is text, not a format.
        size_t n = strlen(detail);
        if (n < room) {
            memcpy(rt_errors.buffer + rt_errors.length, detail, n + 1);
            rt_errors.length += uint32_t(n);
        } else {
            memcpy(rt_errors.buffer + rt_errors.length, detail, room - 1);
            rt_errors.buffer[rt_errors.capacity - 1] = 0;
            cut_and_mark(rt_errors.buffer, rt_errors.capacity);
            rt_errors.length = rt_errors.capacity - 1;
        }
    }
    if (error_number == 0 && !detail[0] && headed && rt_errors.length > 0)
        rt_errors.buffer[--rt_errors.length] = 0;
    rt_errors.buffer[rt_errors.length + 1] = char(uint32_t(error_number) >> 8);
    rt_errors.buffer[rt_errors.length + 2] = char(error_number);
}

void tell_debugger(rt_thread_area* area, int error_number, const char* text)
{
    if (error_number >= rts_error_run_unit_stopped && error_number <= rts_error_stopped_after_signal)
        return;
    if (rt_debugger.call_hook &&
        rt_debugger.call_hook(area, debugger_error_event, uint32_t(error_number), text, 0, 255, 0) != -1)
        return;
    if (rt_debugger.notify_event)
        rt_debugger.notify_event(area, debugger_error_event, uint32_t(error_number), text, 0, 255, 0);
}

// The activation of the program executing in the thread, or null.
gen_frame* current_activation(rt_thread_area* area)
{
    return area ? static_cast<gen_frame*>(area->current_frame) : nullptr;
}

// The record of the run unit the thread runs inside, or null for the
// process's own run unit.
run_unit_record* own_run_unit(rt_thread_area* area)
{
    if (!(area->thread_flags & rt_thread_flags_own_run_unit))
        return nullptr;
    return static_cast<run_unit_record*>(area->run_unit);
}

// The error as the creator of a deferring run unit reads it. A copy that
// cannot be made is left null; the number and kind still tell.
void record_for_creator(run_unit_record* r, int error_number, int kind, const char* name, uint32_t location1,
                        uint32_t location2, const char* detail)
{
    r->error_kind = kind;
    r->error_number = error_number;
    r->location1 = location1;
    r->location2 = location2;
    rt_run_unit_copy_set(&r->program_name, name);
    rt_run_unit_copy_set(&r->message_text, detail);
    r->flags_a |= rt_run_unit_error_recorded;
}

bool native_program(const gen_frame* frame) { return frame && !(frame->entry_flags & gen_entry_not_native); }

// Step 7: the file of the program executing, composed while the thread
// counts as processing this error (an error while composing is then the
// thread's second). Empty when the program has no file-name record or
// the thread is already processing an error.
const char* program_file_name(rt_thread_area* area, const gen_frame* frame, int error_number, char* buffer)
{
    gen_program_record* header = frame ? frame->program_ref.program : nullptr;
    const rt_savarea_ext* e = header ? rt_savarea_ext_of(header) : nullptr;
    if (!e || !e->name || !e->directory || !e->file_extension || rt_error_in_progress(area) != 0)
        return "";
    rt_error_in_progress(area) = error_number;
    rt_program_file_name(header, buffer);
    rt_error_in_progress(area) = 0;
    return buffer;
}

// Step 15: where a native program was: its segment, and the offset of its
// code address into the loaded code that holds it.
void native_location(const gen_frame* frame, uint32_t* segment, uint32_t* offset)
{
    *segment = frame->segment;
    *offset = 0;
    if (frame->code_address == 0)
        return;
    uint32_t start = rt_error_needs.code_start ? rt_error_needs.code_start(frame->code_address) : 0;
    *offset = frame->code_address - start;
}

} // namespace

uint32_t (*rt_error_setting)(rt_error_setting_id id) = tunable_setting;

void rt_error_vbuild(int number, va_list arguments)
{
    if (!rt_errors.buffer || rt_errors.length >= rt_errors.capacity - 1)
        return;
    const char* text = message_text(number);
    if (!text)
        return;
    uint32_t room = rt_errors.capacity - rt_errors.length;
    int n = vformat(rt_errors.buffer + rt_errors.length, room, text, arguments);
    if (n < 0 || uint32_t(n) >= room) {
        rt_errors.buffer[rt_errors.capacity - 1] = 0;
        cut_and_mark(rt_errors.buffer, rt_errors.capacity);
        rt_errors.length = rt_errors.capacity - 1;
        return;
    }
    rt_errors.length += uint32_t(n);
}

void _kQbldrtsmsg(int number, ...)
{
    va_list args;
    va_start(args, number);
    rt_error_vbuild(number, args);
    va_end(args);
}

void rt_error_process(int error_number, int kind, const char* name, uint32_t location1, uint32_t location2,
                      const char* detail_format, int detail_message, va_list* arguments)
{
    char detail[detail_size] = {};
    if (*rt_trace_level_ptr != 0xFFFFFFFFu && rt_error_needs.trace_error)
        rt_error_needs.trace_error(error_number, kind, name, detail_format);
    int32_t phase = __atomic_load_n(&rt_errors.phase, __ATOMIC_ACQUIRE);
    if (phase != 1) {
        plat_console_stream stream = error_stream();
        write_pending_header(stream);
        plat_console_print(stream, "%s : Error %d encountered during %s\n", product, error_number,
                           phase == 0 ? "initialization" : "finalization");
        plat_console_flush(stream);
        end_exit();
    }
    take_guard(error_number);
    rt_thread_area* area = rt_thread_area_key_open() ? rt_thread_area_peek() : nullptr;
    gen_frame* frame = current_activation(area);

    // The detail text, cut and marked when longer than 255 characters.
    const char* detail_text = detail_format;
    if (!detail_text && detail_message >= 0)
        detail_text = message_text(detail_message);
    if (detail_text) {
        int n;
        if (arguments) {
            va_list copy;
            va_copy(copy, *arguments);
            n = vformat(detail, sizeof detail, detail_text, copy);
            va_end(copy);
        } else {
            n = format(detail, sizeof detail, "%s", detail_text);
        }
        if (n < 0)
            cut_and_mark(detail, sizeof detail);
    }
    char file_name[rt_program_file_name_max] = {};
    if (!name)
        name = area ? program_file_name(area, frame, error_number, file_name) : "";
    if (!area && rt_thread_area_key_open())
        area = rt_thread_area_current();
    clear_guard();
    if (!area) {
        // No run-time area can be had: nothing to run but the report.
        fatal_report(error_number);
        end_exit();
    }
    // A run unit that defers its errors records the first for its creator;
    // a later one ends it at once.
    run_unit_record* run_unit = own_run_unit(area);
    bool deferred = run_unit && (run_unit->flags_b & rt_run_unit_defers_errors);
    bool no_defer = area->ru_no_defer & 1;
    if (deferred && (run_unit->flags_a & rt_run_unit_error_recorded) && !no_defer)
        end_run_unit();

    area->last_error = kind == rt_kind_io ? area->io_error : uint32_t(error_number);
    int32_t previous = rt_error_in_progress(area);
    if (previous != 0) {
        if (previous == -2)
            end_now();
        if (previous == -1)
            end_exit();
        fatal_report(previous);
        rt_error_in_progress(area) = -1;
        end_run_unit();
    }
    rt_error_in_progress(area) = error_number;
    if (native_program(frame) && rt_error_notify_hook)
        rt_error_notify_hook(area, frame, error_number, kind == rt_kind_io ? 1 : 0, name, detail);
    if (deferred && !no_defer) {
        record_for_creator(run_unit, error_number, kind, name, location1, location2, detail);
        // Its processing ends here: the thread goes on in its creator's
        // run unit, where a later error is a first one again.
        rt_error_in_progress(area) = 0;
        end_run_unit();
    }
    area->error_hooks[3] = frame;

    // Phase 1 of the hook, then the termination procedures.
    bool hooked = area->thread_flags & rt_thread_flags_error_hook;
    int answer = 1;
    if (hooked) {
        area->error_hooks[1] = reinterpret_cast<void*>(uintptr_t(uint32_t(error_number)));
        area->error_hooks[2] = nullptr;
        answer = call_hook(area, 1);
    }
    if (answer != 0) {
        if (rt_error_needs.terminal_shutdown)
            rt_error_needs.terminal_shutdown();
        area->termination_error = uint32_t(error_number);
        if (!run_unit)
            rt_run_termination_guarded(area, 1, 0);
        else if (rt_error_ends_run_unit(run_unit, error_number)) {
            if (deferred)
                rt_error_deferred_tidy(area);
            else
                rt_run_termination_guarded(area, 1, 0);
        }
    }
    // The frame stays marked until the error procedures have run. The
    // termination procedures may have unwound it, but it lies below this
    // call, so its words are still there.
    if (frame)
        frame->entry_flags |= gen_entry_reporting_error;

    // Heading and number text.
    const char* heading = message_text(heading_message(kind, location1));
    char number_text[number_size] = {};
    if (kind == rt_kind_io) {
        int s1 = (uint32_t(error_number) >> 8) & 0xFF;
        int s2 = error_number & 0xFF;
        if (s1 == '9' && !(rt_error_setting(rt_setting_switch_byte_16) & 1)) {
            format(number_text, sizeof number_text, message_text(msg_ans74), s2);
            error_number = s2;
        } else {
            bool ans85 = frame && (frame->entry_flags & gen_entry_ans85_status);
            format(number_text, sizeof number_text, message_text(ans85 ? msg_ans85 : msg_alternate), s1, s2);
            error_number = int(area->io_error);
        }
    } else {
        format(number_text, sizeof number_text, message_text(msg_number), error_number);
    }
    uint32_t offset = 0, segment = 0;
    if (native_program(frame)) {
        native_location(frame, &segment, &offset);
    } else if (kind == rt_kind_object_code) {
        offset = location2;
        segment = location1;
    }
    tell_debugger(area, error_number, detail[0] ? detail : name);

    if (rt_errors.buffer)
        assemble(heading, name, number_text, offset, segment, error_number, detail);
    rt_error_in_progress(area) = 0;

    answer = 1;
    if (hooked) {
        area->error_hooks[2] = rt_errors.buffer;
        answer = call_hook(area, 2);
    }
    if (answer != 0 && rt_errors.buffer && rt_error_needs.procedures_run)
        rt_error_needs.procedures_run(rt_errors.buffer);
    rt_errors.length = 0;
    if (frame)
        frame->entry_flags &= uint16_t(~gen_entry_reporting_error);
    if (hooked) {
        area->error_hooks[2] = rt_errors.buffer;
        call_hook(area, 3);
    }
    end_run_unit();
}

// The thread goes on in the activation the error was raised in: what was
// entered above it since is unwound. An activation no longer on the chain
// (the termination procedures unwound it) leaves the chain as it is.
void rt_error_hook_resume(rt_thread_area* area)
{
    if (area) {
        rt_error_in_progress(area) = 0;
        auto* target = static_cast<gen_frame*>(rt_error_resume_frame(area));
        area->error_hooks[3] = nullptr;
        bool on_chain = false;
        for (auto* a = static_cast<gen_frame*>(area->current_frame); a && !on_chain; a = a->program_ref.caller)
            on_chain = a == target;
        if (target && on_chain && rt_savarea_needs.chain_unwind)
            rt_savarea_needs.chain_unwind(area, target);
    }
    rt_error_lock_leave();
}

// Phases and module state -----------------------------------------------

void rt_error_phase_running()
{
    if (rt_env_is_set("REQUEST_METHOD")) {
        rt_errors.stream = plat_console_output;
        const char* header = "Content-type: text/plain\n\n";
        __atomic_store_n(&rt_errors.pending_header, header, __ATOMIC_RELEASE);
    }
    __atomic_store_n(&rt_errors.phase, 1, __ATOMIC_RELEASE);
}

void rt_error_phase_initial() { __atomic_store_n(&rt_errors.phase, 0, __ATOMIC_RELEASE); }
void rt_error_phase_final() { __atomic_store_n(&rt_errors.phase, -1, __ATOMIC_RELEASE); }

void rt_error_streams_init()
{
    rt_errors.stream = plat_console_error;
    rt_error_lock_init();
}

void rt_error_buffer_create()
{
    if (rt_errors.buffer)
        return;
    uint32_t width = 80;
    if (MB_CUR_MAX >= 2)
        width = 80 * uint32_t(MB_CUR_MAX);
    uint32_t capacity = 4 * width + 264;
    auto* buffer = static_cast<char*>(mem_alloc_core(capacity + 2, nullptr, nullptr, 1, memory_key_error_buffer));
    if (!buffer)
        kQt_execerr(rts_error_memory_short);
    rt_errors.capacity = capacity;
    rt_errors.length = 0;
    rt_errors.buffer = buffer;
}

void rt_error_buffer_free()
{
    char* buffer = rt_errors.buffer;
    rt_errors.buffer = nullptr;
    rt_errors.length = 0;
    if (buffer)
        mem_free_core(buffer, nullptr, 0);
}

// The error lock ------------------------------------------------------------

void rt_error_lock_init()
{
    if (__atomic_load_n(&error_lock_made, __ATOMIC_ACQUIRE))
        return;
    plat_lock_enter(&os_startup_lock);
    if (!__atomic_load_n(&error_lock_made, __ATOMIC_ACQUIRE)) {
        plat_lock_init(&error_lock);
        __atomic_store_n(&error_lock_made, 1, __ATOMIC_RELEASE);
    }
    plat_lock_leave(&os_startup_lock);
}

void rt_error_lock_delete()
{
    if (__atomic_exchange_n(&error_lock_made, 0, __ATOMIC_ACQ_REL))
        plat_lock_destroy(&error_lock);
}

uint32_t rt_error_lock_enter()
{
    if (init_thread_before_init())
        return rt_thread_id_current();
    rt_error_lock_init();
    plat_lock_enter(&error_lock);
    return 0;
}

void rt_error_lock_leave()
{
    if (init_thread_before_init() || !__atomic_load_n(&error_lock_made, __ATOMIC_ACQUIRE))
        return;
    plat_lock_leave(&error_lock);
}

// Termination and display ---------------------------------------------------

int rt_error_ends_run_unit(void* run_unit, int error_number)
{
    if (error_number == 0)
        return 0;
    if (run_unit && rt_run_unit_flags_a && (rt_run_unit_flags_a(run_unit) & rt_run_unit_every_error_ends))
        return 1;
    return rts_error_survived(error_number) ? 0 : 1;
}

void rt_error_deferred_tidy(rt_thread_area* area)
{
    if (rt_error_needs.deferred_tidy)
        rt_error_needs.deferred_tidy(area);
}

namespace {

// The recovery point that a failure inside a termination procedure comes
// back to: the rest of the procedures run.
__attribute__((noinline)) void run_guarded(rt_thread_area* const area)
{
    const plat_jump_buffer outer = area->recovery_point;
    volatile int32_t saved_in_progress = 0;
    volatile int restore_in_progress = 0;
    if (plat_jump_save(&area->recovery_point) == 0) {
        area->termination_state = rt_termination_procedures;
    } else {
        // A failure inside a termination procedure came back here: the
        // rest run, and a further failure ends the process at once.
        area->termination_state = rt_termination_idle;
        if (!restore_in_progress) {
            saved_in_progress = rt_error_in_progress(area);
            restore_in_progress = 1;
        }
        rt_error_in_progress(area) = -2;
    }
    if (rt_error_needs.termination_procedures)
        rt_error_needs.termination_procedures(area);
    area->termination_state = rt_termination_idle;
    area->recovery_point = outer;
    if (restore_in_progress)
        rt_error_in_progress(area) = saved_in_progress;
}

} // namespace

void rt_run_termination_guarded(rt_thread_area* requested, int lock, int signal)
{
    rt_stopping_thread_wait();
    rt_thread_area* const area =
        requested ? requested : rt_thread_area_key_open() ? rt_thread_area_current() : nullptr;
    if (!area || area->termination_state != rt_termination_idle)
        return;
    if (signal) {
        int32_t in_progress = rt_error_in_progress(area);
        if (in_progress != 0) {
            if (in_progress == -2)
                end_now();
            if (in_progress == -1)
                end_exit();
            plat_console_stream stream = error_stream();
            write_pending_header(stream);
            plat_console_print(stream, "%s: Signal %d received while attempting to process error %d\n", product,
                               signal, in_progress);
            plat_console_flush(stream);
            rt_error_in_progress(area) = -1;
            end_run_unit();
        }
    }
    if (lock && __atomic_load_n(&error_lock_keeper, __ATOMIC_ACQUIRE) != rt_thread_id_current()) {
        // Kept until the process ends (or goes on after the stop).
        if (rt_error_lock_enter() == 0)
            __atomic_store_n(&error_lock_keeper, rt_thread_id_current(), __ATOMIC_RELEASE);
    }
    run_guarded(area);
}

int rt_error_display_console(char* message)
{
    rt_thread_area* area = rt_thread_area_peek();
    plat_lock* console = area ? static_cast<plat_lock*>(area->console_lock) : nullptr;
    if (console)
        plat_lock_enter(console);
    plat_console_stream stream = error_stream();
    write_pending_header(stream);
    if (rt_error_pre_display_hook)
        rt_error_pre_display_hook();
    if (rt_error_setting(rt_setting_console_redirection) && !rt_error_setting(rt_setting_errors_to_stderr))
        stream = plat_console_output;
    plat_console_print(stream, "%s\n\n", message ? message : "");
    plat_console_flush(stream);
    if (rt_error_setting(rt_setting_switch_byte_10) & 0x10) {
        if (const char* text = message_text(msg_press_key))
            plat_console_write(stream, text);
        plat_console_flush(stream);
        if (rt_error_needs.key_wait)
            rt_error_needs.key_wait();
        else
            plat_console_wait_key();
    }
    if (console)
        plat_lock_leave(console);
    return -1;
}

int rt_error_display_proc(void* message, uint32_t)
{
    rt_error_lock_enter();
    rt_error_display_routine display = rt_errors.display ? rt_errors.display : rt_error_display_console;
    int answer = display(static_cast<char*>(message));
    rt_error_lock_leave();
    return answer;
}

// The OS layer raises through the kernel once the kernel is loaded.
__attribute__((constructor(os_hook_priority))) static void route_os_raises()
{
    os_raise_hook = [](int n) { kQt_execerr(n); };
    os_hooks.error_lock_delete = rt_error_lock_delete;
}
