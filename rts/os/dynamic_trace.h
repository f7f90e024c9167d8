// The dynamic trace facility: the late-loaded tracer module "tracemod.so"
// from the library's own directory, its operations table (a built-in table
// whose operations do nothing while no module is loaded), the forwarders
// CBL_CTF_* and cobctf_*, and the facility's start and stop.
#pragma once
#include <stdint.h>
#include "tarnrun/tarnrun.h"   // the forwarders and CBL_CTF_TRACER_NOTIFY
#include "tarnrun/tracer_module.h"

// What the facility needs of the kernel, which fills these from its constructor.
struct os_ctf_hooks {
    bool (*tracing_asked)();                            // "KQTRACE_CONFIG" set and not empty
    void (*module_loaded)(const tarnrun_ctf_ops* ops);  // the kernel's components register
    void (*module_going)();                             // they unregister before the module goes
    void (*load_failed)(const char* module_path);   // load error 164; never returns
    // A tracer's hold on a program (execution control fills it). With a
    // program: finds the program entered at that address in the load table
    // and registers a cancel procedure for it, which passes a copy of the
    // 8 bytes at `data` to os_ctf_program_cancelled when the program is
    // cancelled; answers the procedure's handle, or 0 when there is no such
    // program or no procedure can be made. With a null program: removes the
    // procedure `handle` without calling it.
    uint32_t (*program_watch)(void* program, const void* data, uint32_t handle);
};
extern os_ctf_hooks os_ctf_needs;

// The table every caller uses: the module's, or the built-in one. Never null.
const tarnrun_ctf_ops* os_ctf_ops();
bool os_ctf_module_loaded();
// Loaded, and its start reported active tracing.
bool os_ctf_active();
// The full path the module is loaded from; empty while the library's directory is unknown.
const char* os_ctf_module_path();

// Start: with `load_now`, loads the module at once;
// `flags_before` and `level_before` go to slots 34 and 35 after an active start.
void os_ctf_start(bool load_now, uint32_t flags_before, uint32_t level_before);
// Stop: calls the module's stop, unloads it and puts the built-in table
// back; the forwarders then answer 0 again until the next start.
void os_ctf_stop();
// Slot 15, the two-argument service: -1 while no module is loaded.
int os_ctf_service(uint32_t a, uint32_t b);

extern "C" {
// The server-trace flag; passed to slot 36 while the module is active.
TARNRUN_EXPORT void os_ctf_server_trace_set(uint32_t flag);
// A watched program is cancelled: `data` is what program_watch was given.
void os_ctf_program_cancelled(const void* data);
// The registrations CBL_CTF_TRACER_NOTIFY keeps (for tests).
uint32_t os_ctf_registration_count();
// The forwarders' target: the slot's routine, or one that answers 0.
const void* os_ctf_forward_target(uint32_t slot);
}
