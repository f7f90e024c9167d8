// One dump at a time: the entry holds the core-dump lock around the whole
// routine, and every descriptor the routine opens is closed before it
// answers, whatever the outcome.
#include "os/core_dump.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "os/debugger_events.h"
#include "os/library_attach.h"
#include "os/name_folding.h"
#include "os/os_error.h"
#include "os/run_unit_area.h"
#include "platform/child_processes.h"
#include "platform/environment.h"
#include "platform/file_operations.h"
#include "platform/fork_hooks.h"
#include "platform/lock.h"
#include "platform/process.h"
#include "platform/process_events.h"
#include "platform/text_file.h"

os_core_dump_needs_t os_core_dump_needs;
int32_t os_core_dump_settings[3] = {-1, 0, 0};
const char os_core_dump_helper[] = "mordump";
int (*os_core_dump_routine)(int, uint32_t, uint32_t, const char*, uint32_t*);

namespace {

enum : uint32_t { path_limit = 259, file_limit = 260, server_limit = 260 };

// Set by the entry for one request, under the lock.
plat_lock dump_lock = PLAT_LOCK_INIT;
const char* dump_template;
uint32_t target_pid;
int32_t thread_flag = -1;

__attribute__((constructor)) void renew_after_fork() { plat_fork_renew(&dump_lock); }

// The helper beside the library; false when the directory is not known.
// A path that does not fit ends the run through the fatal path.
bool helper_path(char* out, size_t size)
{
    const char* dir = os_module_directory_ptr;
    if (!dir)
        return false;
    int n = snprintf(out, size, "%s%s", dir, os_core_dump_helper);
    if (n < 0 || size_t(n) > path_limit)
        os_raise(rts_error_internal_fault);
    return true;
}

// The caller's name, else "COBTRAVSRV" when set and not empty.
const char* server_name(const char* given, char* buffer, uint32_t size)
{
    if (given && *given)
        return given;
    int32_t n = plat_env_get("COBTRAVSRV", 10, os_name_equal_folded, nullptr, buffer, size);
    return n > 0 && uint32_t(n) < size ? buffer : nullptr;
}

void version(int* major, int* minor)
{
    char* end = nullptr;
    *major = int(strtol(TARNRUN_VERSION_TEXT, &end, 10));
    *minor = end && *end == '.' ? int(strtol(end + 1, nullptr, 10)) : 0;
}

int32_t dump_setting_d()
{
    if (os_core_dump_settings[0] != -1)
        return os_core_dump_settings[0];
    uint32_t flags = os_core_dump_needs.thread_flags ? os_core_dump_needs.thread_flags() : 0;
    return flags & 0x80000000u ? 0 : -1;
}

void trace_text(uint32_t code, const char* text)
{
    if (os_core_dump_needs.trace_wanted && os_core_dump_needs.trace_wanted() && os_core_dump_needs.trace_text)
        os_core_dump_needs.trace_text(code, text);
}

void trace_value(uint32_t code, uint32_t value)
{
    if (os_core_dump_needs.trace_wanted && os_core_dump_needs.trace_wanted() && os_core_dump_needs.trace_value)
        os_core_dump_needs.trace_value(code, value);
}

// The argument vector with its value texts.
struct helper_command {
    // the program, the options with their values, -f and -s with theirs, the executable, the end
    enum { values = 12, words = 1 + 2 * values + 4 + 1 + 1 };
    char program[path_limit + 1];
    char number[values][24];
    char file[file_limit + 1];
    char executable[4096];
    const char* argv[words];
    char line[8192];
};

void build_command(helper_command& c, const char* server, const uint32_t v[], int request, int32_t d)
{
    static const char* const options[] = {"-p", "-e", "-i", "-o", "-v", "-r", "-d", "-c", "-x", "-n", "-t", "-m"};
    int major, minor;
    version(&major, &minor);
    uint32_t at = 0;
    c.argv[at++] = c.program;
    for (uint32_t i = 0; i < sizeof options / sizeof options[0]; ++i) {
        char* text = c.number[i];
        const size_t size = sizeof c.number[i];
        switch (options[i][1]) {
        case 'v': snprintf(text, size, "%d.%d", major, minor); break;
        case 'r': snprintf(text, size, "%i", request); break;
        case 'd': snprintf(text, size, "%i", int(d)); break;
        case 'c': snprintf(text, size, "%i", int(os_core_dump_settings[1])); break;
        case 'x': snprintf(text, size, "%d", int(v[i])); break;
        default: snprintf(text, size, "%lu", static_cast<unsigned long>(v[i])); break;
        }
        c.argv[at++] = options[i];
        c.argv[at++] = text;
    }
    c.argv[at++] = "-f";
    c.argv[at++] = c.file;
    if (server) {
        c.argv[at++] = "-s";
        c.argv[at++] = server;
    }
    c.argv[at++] = c.executable;
    c.argv[at] = nullptr;
    // The line the trace shows: the words joined by blanks.
    size_t used = 0;
    c.line[0] = 0;
    for (uint32_t i = 0; c.argv[i] && used + 1 < sizeof c.line; ++i) {
        int n = snprintf(c.line + used, sizeof c.line - used, i ? " %s" : "%s", c.argv[i]);
        if (n < 0)
            break;
        used += size_t(n) < sizeof c.line - used ? size_t(n) : sizeof c.line - used - 1;
    }
}

struct descriptors {
    int first = -1, second = -1, end = -1;
    ~descriptors()
    {
        plat_fd_close(first);
        plat_fd_close(second);
        plat_fd_close(end);
    }
};

} // namespace

int os_core_dump_run(int request, uint32_t, uint32_t extra, const char* server, uint32_t* error)
{
    uint32_t ignored;
    if (!error)
        error = &ignored;
    *error = 0;
    char server_buffer[server_limit + 1];
    server = server_name(server, server_buffer, sizeof server_buffer);
    if (request == os_core_request_server && !server && !os_debugger_server_present()) {
        *error = os_core_error_not_made;
        return 0;
    }
    descriptors fds;
    fds.first = plat_event_fd_create();
    fds.second = plat_event_fd_create();
    if (fds.first < 0 || fds.second < 0) {
        *error = os_core_error_not_made;
        return 0;
    }

    helper_command c;
    bool have_helper = helper_path(c.program, sizeof c.program);
    uint32_t pid = target_pid ? target_pid : plat_process_id();
    int32_t x = thread_flag != -1 ? thread_flag : (plat_thread_is_main() ? 0 : 1);
    const uint32_t values[] = {
        pid,
        uint32_t(fds.first),
        uint32_t(fds.second),
        os_core_dump_needs.debugger_record ? os_core_dump_needs.debugger_record() : 0,
        0,   // -v
        uint32_t(request),
        0,   // -d
        0,   // -c
        uint32_t(x),
        uint32_t(os_core_dump_settings[2]),
        extra,
        os_ru_area_descriptor(),
    };
    c.file[0] = 0;
    if (os_core_dump_needs.name_expand)
        os_core_dump_needs.name_expand(dump_template, "cblcore", pid, c.file, sizeof c.file);
    else
        snprintf(c.file, sizeof c.file, "%s", dump_template && *dump_template ? dump_template : "cblcore");
    if (!plat_executable_path(c.executable, sizeof c.executable))
        c.executable[0] = 0;
    build_command(c, server, values, request, dump_setting_d());
    trace_text(os_core_trace_command, c.line);

    // The file the helper writes: made here, owner-only, or no dump at all.
    if (plat_file_create_private(c.file) != 0) {
        *error = os_core_error_not_made;
        return 0;
    }

    uint32_t child = 0;
    int system_error = 0;
    const int keep[] = {fds.first, fds.second};
    plat_spawn_request spawn = {c.program, c.argv, nullptr, nullptr, keep, 2};
    int started = have_helper ? plat_spawn(&spawn, &child, &system_error) : plat_spawn_missing;
    if (started != plat_spawn_ok) {
        plat_file_remove(c.file);   // the empty file made above; no dump goes into it
        trace_value(os_core_trace_failed, uint32_t(have_helper ? system_error : 2));
        *error = os_core_error_not_started;
        return 0;
    }
    trace_value(os_core_trace_started, child);

    fds.end = plat_child_end_fd(child);
    if (fds.end >= 0 && plat_wait_either(fds.first, fds.end) == plat_wait_first) {
        if (request > 0)
            plat_debug_break();
        return -1;
    }
    int code = 0;
    int ended = plat_child_wait(child, &code);
    if (fds.end < 0 && plat_event_fd_is_set(fds.first)) {
        if (request > 0)
            plat_debug_break();
        return -1;
    }
    if (ended != plat_child_exited || code != 0) {
        *error = os_core_error_not_made;
        return 0;
    }
    return plat_event_fd_is_set(fds.second) ? 1 : 0;
}

int os_core_dump(void*, uint32_t flags, uint32_t code, const char* file_template, uint32_t* error)
{
    uint32_t ignored;
    if (!error)
        error = &ignored;
    char program[path_limit + 1];
    helper_path(program, sizeof program);   // a path too long ends the run before the lock is taken
    plat_lock_enter(&dump_lock);
    if (file_template)
        dump_template = file_template;
    int request = int(code);
    if (!(flags & os_core_entry_code_is_request)) {
        target_pid = code;
        request = os_core_request_recorded;
    }
    thread_flag = plat_thread_is_main() ? 0 : 1;
    int result = 0;
    auto routine = __atomic_load_n(&os_core_dump_routine, __ATOMIC_ACQUIRE);
    if (routine) {
        result = routine(request, 0, 0, nullptr, error);
    } else {
        *error = os_core_error_not_made;
    }
    dump_template = nullptr;
    target_pid = 0;
    thread_flag = -1;
    plat_lock_leave(&dump_lock);
    return result;
}

void os_core_dump_start() { __atomic_store_n(&os_core_dump_routine, &os_core_dump_run, __ATOMIC_RELEASE); }

void os_core_dump_stop()
{
    decltype(os_core_dump_routine) none = nullptr;
    __atomic_store_n(&os_core_dump_routine, none, __ATOMIC_RELEASE);
}
