// Core dumps: the dump helper "mordump" from the run-time's directory is
// started with an argument vector (never a shell), as the calling user,
// and waited for; its outcome becomes the result.
//
// The helper gets two inherited events (-e, -i): it sets the first to say
// the dump is under way and this process may go on (result -1), the
// second when it has written the dump. The dump file is made here first,
// owner-only and exclusively, so the helper can only write into a file
// that nobody else can read and that no link or planted file redirects.
#pragma once
#include <stdint.h>

// What the core dump takes from the layers above; each word stays null
// until its component fills it (kernel/os_core_dump_hooks.cpp).
struct os_core_dump_needs_t {
    // rt_fname_expand: the template ("cblcore" when null or empty) expanded for the process id.
    char* (*name_expand)(const char* pattern, const char* fallback, uint32_t pid, char* out, uint32_t size);
    uint32_t (*thread_flags)();        // the calling thread's flags word (bit 31 chooses -d)
    bool (*trace_wanted)();            // process creation is traced
    void (*trace_text)(uint32_t code, const char* text);
    void (*trace_value)(uint32_t code, uint32_t value);
    uint32_t (*debugger_record)();     // -o: the debugger's information record; 0 while null
};
extern os_core_dump_needs_t os_core_dump_needs;

enum : int {
    os_core_request_recorded = -4,   // the process the core-dump entry recorded
    os_core_request_server = -3,     // on behalf of the debugger server
};

enum : uint32_t {
    os_core_error_not_made = 235,
    os_core_error_not_started = 11,
    os_core_entry_code_is_request = 0x1,   // entry flag: the code is the request, not a process id
    os_core_trace_command = 0,             // trace codes of the child creation event
    os_core_trace_started = 1,
    os_core_trace_failed = 3,
};

// The process-wide dump settings behind -d, -c and -n: -1, 0 and 0. No
// component changes them yet; -1 behind -d lets the thread's flags choose.
extern int32_t os_core_dump_settings[3];

// The helper's file name in the run-time's directory.
extern const char os_core_dump_helper[];

// The core-dump routine: 1 when the helper ended with exit code 0 and set
// the second event, -1 when it set the first event before it ended (a
// positive request then stops in an attached debugger), else 0. The error
// word (cleared first) gets 235 when no dump was made and 11 when the
// helper could not be started.
int os_core_dump_run(int request, uint32_t unused, uint32_t extra, const char* server, uint32_t* error);

// The core-dump entry: under the core-dump lock, records the template and,
// without os_core_entry_code_is_request in `flags`, `code` as the process
// to dump (request -4), else passes `code` as the request; then forgets
// both. Runs the installed routine; with none installed nothing is made
// (235). `error` may be null.
int os_core_dump(void* area, uint32_t flags, uint32_t code, const char* file_template, uint32_t* error);

// The routine the entry runs; os_core_dump_start installs os_core_dump_run
// and os_core_dump_stop takes it away (start-up and tidy steps).
extern int (*os_core_dump_routine)(int request, uint32_t unused, uint32_t extra, const char* server,
                                   uint32_t* error);
void os_core_dump_start();
void os_core_dump_stop();
