// SYSTEM and its neighbours. A COBOL caller is told from a C caller only
// by the parameter description its call carries (the context marker's, or
// the thread's during a direct call); a field is never read past the
// length that description gives.
#include "cbl/system_routines.h"
#include <string.h>
#include "exec/call_glue.h"
#include "kernel/run_time_errors.h"
#include "kernel/thread_data.h"
#include "memory/memory.h"
#include "os/system_call.h"
#include "rts_error_numbers.h"
#include "tarnrun/program_record.h"
#include "tarnrun/tarnrun.h"

namespace {

// The marked word wins: the thread's descriptor is read only when that word is zero, not when it
// names a descriptor lacking the valid flag. Null makes SYSTEM treat the call as one from C.
const call_descriptor* description_of(uint32_t marked, rt_thread_area* area)
{
    auto* d = reinterpret_cast<const call_descriptor*>(uintptr_t(marked));
    if (!d && area)
        d = static_cast<const call_descriptor*>(area->dyn_call_descriptor);
    return d && (d->flags & call_descriptor_valid) ? d : nullptr;
}

int cobol_system(const call_descriptor* d, const char* command, uint8_t* second, uint8_t* third, plat_lock* console)
{
    // No described parameter, or a null command, counts as length 0 and so answers 1 below.
    uint32_t length = d->count >= 1 && command ? d->parameters[0].size : 0;
    while (length > 0 && command[length - 1] == ' ')
        --length;
    if (length == 0)
        return 1;
    // The field has no NUL of its own, so the copy gets one byte more for it.
    auto* copy = static_cast<char*>(mem_alloc_core(length + 1, nullptr, nullptr, 0, mem_key_system_command));
    if (!copy)
        return 1;
    memcpy(copy, command, length);
    copy[length] = 0;
    int status = os_command_run(copy, console);
    mem_free_core(copy, nullptr, 0);
    // A two-parameter call stores nothing. Only the low 16 bits go out: status 258 (0x0102) is
    // stored as 01 02. The early returns above leave both fields untouched.
    if (d->count > 2) {
        uint8_t* target = second ? second : third;
        if (target) {
            target[0] = uint8_t(uint32_t(status) >> 8);
            target[1] = uint8_t(status);
        }
    }
    return status;
}

// Tries the caller's marker block first, then the thread's current activation; null when neither
// is there, which CBL_FHINIT allows for.
gen_frame* calling_frame()
{
    uint32_t block = 0, result = 0;
    if (caller_context_probe(&block, &result) && block)
        return reinterpret_cast<gen_frame*>(uintptr_t(block));
    rt_thread_area* area = rt_thread_area_peek();
    return area ? static_cast<gen_frame*>(area->current_frame) : nullptr;
}

[[noreturn]] void unsupported(unsigned routine) { rt_error_in_xroutine(rts_error_module_not_loaded, routine); }

} // namespace

int SYSTEM(const char* command, uint8_t* second, uint8_t* third)
{
    uint32_t marked = caller_context_call();
    rt_thread_area* area = rt_thread_area_peek();
    plat_lock* console = area ? static_cast<plat_lock*>(area->console_lock) : nullptr;
    // The second and third parameters count only on this path; a C caller's command is passed on
    // unchanged, blanks included.
    if (const call_descriptor* d = description_of(marked, area))
        return cobol_system(d, command, second, third, console);
    if (!command)
        return 1;
    return os_command_run(command, console);
}

// The flag lies in the program record, so it holds for all activations sharing that record; a
// caller without a program still gets 0.
int CBL_FHINIT()
{
    gen_frame* frame = calling_frame();
    if (frame && frame->program_ref.program)
        frame->program_ref.program->file_handler_flags |= 0x1;
    return 0;
}

void _kQiD784() { unsupported(0x84); }
void _kQiD785() { unsupported(0x85); }
void _kQiD786() { unsupported(0x86); }
void _kQiD787() { unsupported(0x87); }
void _kQiD788() { unsupported(0x88); }
void _kQiD794() { unsupported(0x94); }
void _kQiD795() { unsupported(0x95); }
void _kQiD796() { unsupported(0x96); }
void _kQiD797() { unsupported(0x97); }

int JNI_COB_TIDY() { return cobtidy(); }

int Java_com_harnwell_nativeruntime_RuntimeControl_jniWinRtCobTidy(void*, void*) { return cobtidy(); }
