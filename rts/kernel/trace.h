// Trace events of the run-time's own component, "KQ.RTS". Call sites test
// the flag bit and the level inline, so a disabled trace costs two loads and
// a compare:
//     if (rt_trace_on(rt_trace_thread, 1)) rt_trace_event(rt_event_thread_event, 1, 0, 0);
// The events and the API routine numbers have names generated from
// tools/trace_schemas.tsv; every API routine traces through rt_trace_api_event.
// Until a tracer module registers the component the flag word is 0 and the
// level word 0xFFFFFFFF, so every such test fails.
//
// The writers build the whole event on their own stack and allocate
// nothing: memory events are written while the memory manager's lock is
// held, so nothing on the way to the tracer module may call the memory
// manager.
#pragma once
#include <stdint.h>
#include "tarnrun/export.h"
#include "tarnrun/tracer_module.h"
#include "trace_event_numbers.h"

extern "C" {
TARNRUN_EXPORT extern uint32_t* rt_trace_flags_ptr;   // the component's flag word
TARNRUN_EXPORT extern uint32_t* rt_trace_level_ptr;   // the lowest level written
TARNRUN_EXPORT extern uint32_t rt_trace_handle;       // the component's handle, 0 until registered
// When non-zero, events are emitted with bit 0 of the calling thread's flags cleared.
TARNRUN_EXPORT extern uint32_t kQt_rt_rtsfunc_srv_trace;

// Builds and emits one event: event number (bit 31: typed, its first
// argument the sub-event index), level (bit 0x1000: option), arguments.
TARNRUN_EXPORT void rt_trace_event(uint32_t event, uint32_t level, ...);
// Event 127 with one text, when the text is not null and the level is not below the level word.
TARNRUN_EXPORT void kQ_CTF_TRACE(uint32_t level, const char* text);
// Emits a ready item list.
TARNRUN_EXPORT void rt_trace_items(uint32_t event, uint32_t level, uint32_t count, const uint32_t* types,
                                   const uint32_t* lengths, const void* const* values);
// Emits one item whose type and length are the arguments themselves (emit option 0x2000).
TARNRUN_EXPORT void rt_trace_item(uint32_t event, uint32_t level, uint32_t count, uint32_t type, uint32_t length,
                                  const void* value);
struct rt_trace_program_context;
TARNRUN_EXPORT void rt_trace_program_event(uint32_t event, uint32_t level, const rt_trace_program_context* program,
                                           const void* extra);

// Registers a caller's component with the tracer module; answers its table,
// or null when no tracer module is loaded.
TARNRUN_EXPORT const tarnrun_ctf_ops* kQ_trace_install_component(const char* name, uint32_t* handle,
                                                                 uint32_t* flags_word, uint32_t* level_word,
                                                                 const char* const* names, uint32_t all_value,
                                                                 tarnrun_trace_callback callback);
// The property-change callback of such components: reason 1 stores the new
// level, reason 0 sets or clears the changed property's bit; other reasons
// answer reason - 1.
TARNRUN_EXPORT int kQ_trace_callback(int reason, const tarnrun_trace_property* property, uint32_t* flags_word,
                                     uint32_t* level_word, const char* const* names, uint32_t all_value);
}

// What a program event reads of its program. The program records that
// carry these come with the loader; until then callers fill this.
struct rt_trace_program_context {
    const char* name;            // null when unknown ("????")
    uint32_t entry_number;
    uint32_t kind;               // bit 0x4000: a system program
    const char* entry_text;      // null when the program has none
    const char* further_names[2];
};

// The flag bits of "KQ.RTS" (each a property of the component).
enum : uint32_t {
    rt_trace_pgm = 0x1,
    rt_trace_syspgm = 0x2,
    rt_trace_memory = 0x8,
    rt_trace_pgmload = 0x10,
    rt_trace_api = 0x800,
    rt_trace_pgmsearch = 0x1000,
    rt_trace_env = 0x2000,
    rt_trace_thread = 0x4000,
    rt_trace_process = 0x10000,
    rt_trace_level_option = 0x1000,   // in a writer's level argument: the block's options bit
};

inline bool rt_trace_on(uint32_t flag, uint32_t level)
{
    return (*rt_trace_flags_ptr & flag) && *rt_trace_level_ptr <= level;
}

// An API routine's entry (rt_event_api_entered) or exit (rt_event_api_left)
// event, with its routine number as sub-event, when API tracing is on at
// level 1; `argument` is the value or address the event's schema takes.
inline void rt_trace_api_event(rt_trace_event_number event, rt_api_routine routine)
{
    if (rt_trace_on(rt_trace_api, 1))
        rt_trace_event(event, 1, uint32_t(routine));
}
inline void rt_trace_api_event(rt_trace_event_number event, rt_api_routine routine, uint32_t argument)
{
    if (rt_trace_on(rt_trace_api, 1))
        rt_trace_event(event, 1, uint32_t(routine), argument);
}

// The tracer module's loader calls this once the module's table is in place:
// "KQ.RTS" registers and reads its properties, level and callback.
void rt_trace_install(const tarnrun_ctf_ops* ops);
// The component back to unregistered (the module is going away).
void rt_trace_uninstall();
// The error event of a raised run-time error: event 255, level 3.
void rt_trace_error_event(int error_number, int kind, const char* name, const char* detail);
// Emits a finished block through the tracer module's table.
void rt_trace_emit(uint32_t option, tarnrun_trace_block* block);

// The facility's steps of the start-up and tidy lists.
void rt_trace_facility_start();   // early start-up: the module is loaded when "KQTRACE_CONFIG" asks
void rt_trace_channel_start();    // start-up: the control channel, when "KQTRACE_CONFIG" is set
void rt_trace_channel_stop();     // early tidy
void rt_trace_facility_stop();    // early tidy: event 131, the module's stop and unload
