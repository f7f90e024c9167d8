// The PC_* library routines, _EXTNAME, _USRSCRN, the WinMain entries and
// kQ_tmpfilename. A text is copied into a caller's field only as far as
// the field's length, which the call's parameter description gives.
#include "cbl/pc_routines.h"
#include <stdio.h>
#include <string.h>
#include "exec/call_glue.h"
#include "exec/main_entries.h"
#include "iface/cobol_text.h"
#include "iface/environment.h"
#include "iface/text_copy.h"
#include "kernel/run_time_errors.h"
#include "kernel/thread_data.h"
#include "kernel/trace.h"
#include "memory/memory.h"
#include "os/name_folding.h"
#include "os/os_startup.h"
#include "os/process_services.h"
#include "platform/code_pages.h"
#include "platform/lock.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/process_info.h"
#include "trace_event_numbers.h"

// Serves the PC_* calls and a few entry routines for COBOL programs: program start parameters,
// code page conversion, drives, environment names and temporary names. The start parameters live
// in one shared record, set either by the _kQgWinMain entries or, on first need, from the process
// itself. The printer procedure is a second piece of shared state, read and written by atomic
// operations without a lock. pc_needs holds hooks that may be unset and are tested before use.
pc_routine_hooks pc_needs;

namespace {

enum : uint32_t {
    memory_key_command_tail = 762,
    field_default = 260,
};

// The procedure is stored before the flag, with release order, and both are read with acquire
// order. A reader that sees the flag set therefore also sees a procedure.
void* printer_procedure;
bool printer_active;

// Guards the record and winmain_set together.
plat_lock winmain_lock = PLAT_LOCK_INIT;
pc_winmain_parameters winmain;
bool winmain_set;

uint32_t word(const void* p) { return uint32_t(uintptr_t(p)); }

// The process's arguments after the first, joined with single blanks, in a
// block kept for the life of the process; an empty text when there are none.
const char* command_tail()
{
    static char empty[1];
    char* raw = nullptr;
    int32_t n = 0;
    // The buffer doubles from 4096 bytes up to 16 MB until the text is shorter than it; a text
    // that just fills it may have been cut. The extra byte in each block is for the closing NUL.
    for (uint32_t size = 4096; size <= (1u << 24); size *= 2) {
        raw = static_cast<char*>(mem_alloc_core(size + 1, nullptr, nullptr, 0, memory_key_command_tail));
        if (!raw)
            return empty;
        n = plat_process_command_line(plat_process_id(), raw, size);
        if (n < 0) {
            mem_free_core(raw, nullptr, 0);
            return empty;
        }
        if (uint32_t(n) < size)
            break;
        mem_free_core(raw, nullptr, 0);
        // Null after the loop means that no size was enough.
        raw = nullptr;
    }
    if (!raw)
        return empty;
    raw[n] = 0;
    // Skip the program's own word, then turn the separating NULs into blanks.
    int32_t first = int32_t(strnlen(raw, size_t(n)));
    int32_t start = first < n ? first + 1 : n;
    int32_t end = n;
    // Trailing NULs go first, so they do not turn into blanks at the end; empty last arguments
    // vanish with them.
    while (end > start && raw[end - 1] == 0)
        --end;
    for (int32_t i = start; i < end; ++i)
        if (raw[i] == 0)
            raw[i] = ' ';
    // The tail moves to the front of its own block, so the ranges may overlap and memcpy would not
    // do.
    memmove(raw, raw + start, size_t(end - start));
    raw[end - start] = 0;
    return raw;
}

// Makes the parameters of a console application when nothing set them.
void winmain_make()
{
    plat_lock_enter(&winmain_lock);
    // Tested under the lock, so the tail is built once and parameters already recorded by an entry
    // are kept.
    if (!winmain_set) {
        winmain = {plat_module_main(), nullptr, command_tail(), 1};
        winmain_set = true;
    }
    plat_lock_leave(&winmain_lock);
}

// Replaces whatever was set before. The command line is kept as a pointer, so its text must
// outlive later readers.
void winmain_record(void* instance, void* previous, const char* command_line, uint32_t show)
{
    plat_lock_enter(&winmain_lock);
    winmain = {instance ? instance : plat_module_main(), previous, command_line, show};
    winmain_set = true;
    plat_lock_leave(&winmain_lock);
}

int convert(rt_api_routine routine, const char* source, char* target, uint32_t length, uint32_t target_size,
            int from, int to)
{
    if (rt_trace_on(rt_trace_api, 1))
        rt_trace_event(rt_event_api_entered, 1, uint32_t(routine), word(source), word(target), length, target_size);
    // Length 0 means a NUL-terminated source.
    if (length == 0 && source)
        length = uint32_t(strlen(source));
    int result = 1;
    // The target must be at least as long as the source, or the call fails with 1. An empty source
    // succeeds without touching the target.
    if (source && target && target_size >= length) {
        uint32_t produced = target_size;
        result = length == 0 || os_codepage_convert(source, length, from, target, &produced, to) == 0 ? 0 : 1;
    }
    rt_trace_api_event(rt_event_api_left, routine, uint32_t(result));
    return result;
}

// The length of the call's parameter `index` (from 0), from the
// description the call carries; 0 when it carries none.
uint32_t described_length(const call_descriptor* d, uint32_t index)
{
    if (!d || !(d->flags & call_descriptor_valid) || d->count <= index)
        return 0;
    // Copied out bytewise, so the entry need not be aligned for its type.
    call_parameter p;
    memcpy(&p, reinterpret_cast<const uint8_t*>(d) + offsetof(call_descriptor, parameters) + index * sizeof p,
           sizeof p);
    return p.size;
}

} // namespace

void* pc_printer_redirection_proc() { return __atomic_load_n(&printer_procedure, __ATOMIC_ACQUIRE); }
bool pc_printer_redirection_active() { return __atomic_load_n(&printer_active, __ATOMIC_ACQUIRE); }

const pc_winmain_parameters* pc_winmain_get()
{
    // Fills the record if no entry has. The caller gets the shared record and not a copy, so a
    // later _kQgWinMain2 shows through.
    winmain_make();
    return &winmain;
}

int PC_FIND_DRIVES(uint8_t* mask)
{
    memset(mask, 0, 4);   // no lettered drives
    return 0;
}

int PC_READ_DRIVE(uint8_t* drive)
{
    // A negative answer is returned as it is and leaves the caller's drive byte unchanged.
    int letter = os_current_drive();
    if (letter >= 0)
        *drive = uint8_t(letter);
    return letter;
}

int PC_SET_DRIVE(const uint8_t* drive) { return os_set_drive(*drive); }

void* PC_PRINTER_REDIRECTION_PROC(void*, void* procedure)
{
    // A null procedure changes nothing, and the earlier one stays in force.
    if (procedure) {
        __atomic_store_n(&printer_procedure, procedure, __ATOMIC_RELEASE);
        __atomic_store_n(&printer_active, true, __ATOMIC_RELEASE);
    }
    return procedure;
}

int PC_WIN_CHAR_TO_OEM(const char* source, char* target, uint32_t length, uint32_t target_size)
{
    return convert(rt_api_pc_win_char_to_oem, source, target, length, target_size, os_encoding_ansi,
                   os_encoding_oem);
}

int PC_WIN_OEM_TO_CHAR(const char* source, char* target, uint32_t length, uint32_t target_size)
{
    return convert(rt_api_pc_win_oem_to_char, source, target, length, target_size, os_encoding_oem,
                   os_encoding_ansi);
}

int PC_WIN_SET_CHARSET(uint32_t value)
{
    rt_trace_api_event(rt_event_api_entered, rt_api_pc_win_set_charset, value);
    int previous = int(os_charset_set(value));
    rt_trace_api_event(rt_event_api_left, rt_api_pc_win_set_charset, uint32_t(previous));
    return previous;
}

// No run-time screen has a window here.
int PC_WIN_HANDLE(void** window)
{
    if (window)
        *window = nullptr;
    return 0;
}

int PC_WIN_INIT(void** instance, void** previous, const char** tail, uint32_t* show)
{
    winmain_make();
    plat_lock_enter(&winmain_lock);
    // Copied as a whole under the lock, so that the four values come from the same setting. Each
    // output pointer may be null.
    pc_winmain_parameters p = winmain;
    plat_lock_leave(&winmain_lock);
    if (instance)
        *instance = p.instance;
    if (previous)
        *previous = p.previous;
    if (tail)
        *tail = p.command_tail;
    if (show)
        *show = p.show;
    return 0;
}

void* PC_WIN_INSTANCE() { return pc_winmain_get()->instance; }

int _EXTNAME(const char* name, char* target)
{
    // Parameter 1 is the target, so this is the size of its field. The call's own description is
    // tried first, then the one kept in the thread's area.
    uint32_t field = described_length(reinterpret_cast<const call_descriptor*>(uintptr_t(caller_context_call())), 1);
    if (!field)
        if (rt_thread_area* area = rt_thread_area_peek())
            field = described_length(static_cast<const call_descriptor*>(area->dyn_call_descriptor), 1);
    char key[field_default];
    const char* value = nullptr;
    if (cob_text_to_cstr(name, -1, key, sizeof key, 0) > 0 && key[0]) {
        os_name_fold_upper(key, uint32_t(strlen(key)));
        value = rts_env_lookup(key, 0);
    }
    size_t n = value ? strlen(value) : 0;
    if (field) {
        // The value and its blank, cut to the field or padded with blanks.
        size_t copied = n < field ? n : field;
        memcpy(target, value ? value : "", copied);
        memset(target + copied, ' ', field - copied);
    } else {
        // Without a description the caller's field takes the value and one blank.
        memcpy(target, value ? value : "", n);
        target[n] = ' ';
    }
    return value ? 0 : 1;
}

int _USRSCRN()
{
    void* context = reinterpret_cast<void*>(uintptr_t(caller_context_call()));
    if (!context)
        context = rt_thread_area_current();
    // Without a hook the call does nothing and still succeeds.
    if (pc_needs.screen_user_switch)
        pc_needs.screen_user_switch(context, 1);
    return 0;
}

int _kQgWinMain(void* instance, void* previous, const char* command_line, uint32_t show, void* entry)
{
    return _kQgWinMain2(instance, previous, command_line, show, entry, nullptr);
}

int _kQgWinMain2(void* instance, void* previous, const char* command_line, uint32_t show, void* entry,
                 void* argument_block)
{
    // Must come before the program is entered, so that PC_WIN_INIT finds these values when the
    // program calls it.
    winmain_record(instance, previous, command_line, show);
    _kQgmain2(entry, argument_block);   // ends the run unit with the program's result
    return 0;
}

int kQ_tmpfilename(char* target)
{
    char prefix[32], name[field_default];
    // The process number keeps the names of different running processes apart: process 1234 uses
    // the prefix "_cd1234_".
    snprintf(prefix, sizeof prefix, "%s%u_", "_cd", os_process_id());
    if (os_temp_name(name, prefix) != 0 || filename_trim_length(name, -1, target, -1) < 0) {
        // A failure blanks 260 bytes, so the caller's field must be at least that long.
        memset(target, ' ', field_default);
        return 1;
    }
    return 0;
}

void* kQ_pp_error_addr() { return reinterpret_cast<void*>(&kQ_pp_error); }
