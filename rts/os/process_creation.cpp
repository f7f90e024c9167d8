// Process creation. The run-unit control area's mutex, which serialises
// every creation of the user's processes and threads, is held from before
// the block is prepared until the child is registered, so that the child
// (which looks for its entry at start-up under the same mutex) finds it.
// Every failure after it is taken goes through one exit that unlocks it,
// restores the debugger switch and releases the block and the argument
// vector; nothing of this file is held when the area raises.
#include "os/process_creation.h"
#include <string.h>
#include "os/run_unit_area.h"
#include "platform/child_processes.h"
#include "trace_event_numbers.h"

os_spawn_hooks os_spawn_needs;

namespace {

enum : uint32_t {
    program_limit = 259,   // characters of a program path
    trace_line_size = 512,
    exit_code_refused = 32,
    // the codes of the creation event (0x8000003F) and of the wait event (0x80000040)
    creation_line = 0,
    creation_started = 1,
    creation_failed = 3,
    wait_begins = 0,
    wait_failed = 2,
    wait_ended = 3,
};

bool tracing() { return os_spawn_needs.trace_wanted && os_spawn_needs.trace_wanted(); }

void trace_value(uint32_t event, uint32_t code, uint32_t value)
{
    if (tracing() && os_spawn_needs.trace_value)
        os_spawn_needs.trace_value(event, code, value);
}

// The command line as one text, for the trace only: the program, a blank
// unless the tail begins with one, and the tail, cut to the buffer.
void trace_command_line(const char* program, const char* tail)
{
    if (!tracing() || !os_spawn_needs.trace_text)
        return;
    char line[trace_line_size];
    size_t n = strnlen(program, sizeof line - 1);
    memcpy(line, program, n);
    if (*tail && *tail != ' ' && n < sizeof line - 1)
        line[n++] = ' ';
    size_t t = strnlen(tail, sizeof line - 1 - n);
    memcpy(line + n, tail, t);
    line[n + t] = '\0';
    os_spawn_needs.trace_text(rt_event_process_creation, creation_line, line);
}

// Copies the program path without one pair of enclosing double quotes;
// false when nothing or too much is left.
bool program_path(const char* program, char (&path)[program_limit + 1])
{
    if (!program)
        return false;
    size_t n = strnlen(program, program_limit + 3);
    if (n >= 2 && program[0] == '"' && program[n - 1] == '"') {
        ++program;
        n -= 2;
    }
    if (n == 0 || n > program_limit)
        return false;
    memcpy(path, program, n);
    path[n] = '\0';
    return true;
}

// What one creation holds, given back by `release` whatever happened.
struct creation {
    uint32_t flags = 0;
    char** argv = nullptr;
    void* block = nullptr;
    bool area_locked = false;
    bool switch_set = false;
    bool switch_was = false;
};

void restore_switch(creation& c)
{
    if (c.switch_set && os_spawn_needs.debugger_switch)
        os_spawn_needs.debugger_switch(c.switch_was);
    c.switch_set = false;
}

void free_argv(creation& c)
{
    if (c.argv && os_spawn_needs.split_free)
        os_spawn_needs.split_free(c.argv);
    c.argv = nullptr;
}

void unlock_area(creation& c)
{
    if (c.area_locked)
        kQt_os_resource_unlock_ru_ctl_area();
    c.area_locked = false;
}

uint32_t release(creation& c, uint32_t answer)
{
    restore_switch(c);
    free_argv(c);
    unlock_area(c);
    if (c.block && !(c.flags & os_spawn_keep_block) && os_spawn_needs.block_release)
        os_spawn_needs.block_release(c.block);
    c.block = nullptr;
    return answer;
}

void drop_entry(uint32_t pid, void*) { kQt_os_resource_delete_ru_entry(pid); }

// Waits for the child and turns how it ended into the answer.
uint32_t wait_for(uint32_t child)
{
    trace_value(rt_event_process_wait, wait_begins, child);
    int code = 0;
    int end = plat_child_wait(child, &code);
    uint32_t answer;
    if (end == plat_child_exited) {
        trace_value(rt_event_process_wait, wait_ended, uint32_t(code));
        answer = uint32_t(code) == exit_code_refused ? os_spawn_wait_failed : uint32_t(code);
    } else {
        trace_value(rt_event_process_wait, wait_failed, uint32_t(code));
        answer = end == plat_child_killed ? os_spawn_child_killed : os_spawn_wait_failed;
    }
    if (os_spawn_needs.console_reinit)
        os_spawn_needs.console_reinit();
    kQt_os_resource_delete_ru_entry(child);
    return answer;
}

}   // namespace

uint32_t os_children_reap(bool entries) { return plat_children_reap(entries ? drop_entry : nullptr, nullptr); }

uint32_t os_spawn(uint32_t* pid, const char* program, const char* tail, uint32_t flags,
                  const char* const* environment, const char* directory)
{
    os_children_reap();
    char path[program_limit + 1];
    if (!pid || !program_path(program, path) || !os_spawn_needs.split)
        return os_spawn_no_resources;
    if (!tail)
        tail = "";
    creation c;
    c.flags = flags;
    kQt_os_resource_lock_ru_ctl_area();   // raises 200 when it cannot be had
    c.area_locked = true;
    c.argv = os_spawn_needs.split(path, tail);
    if (!c.argv)
        return release(c, os_spawn_no_resources);
    // The switch is on before the block is packed, so that the child inherits it.
    if ((flags & os_spawn_debugger) && os_spawn_needs.debugger_switch) {
        c.switch_was = os_spawn_needs.debugger_switch(true);
        c.switch_set = true;
    }
    if (os_spawn_needs.block_prepare && os_spawn_needs.block_prepare(flags, &c.block) != 0) {
        c.block = nullptr;
        return release(c, os_spawn_no_resources);
    }
    trace_command_line(path, tail);
    int handed = c.block && os_spawn_needs.block_descriptor ? os_spawn_needs.block_descriptor(c.block) : -1;
    plat_spawn_request request{path, c.argv, environment, directory};
    if (handed > 2) {
        request.keep_fds = &handed;
        request.keep_fd_count = 1;
    }
    uint32_t child = 0;
    int error = 0;
    int started = plat_spawn(&request, &child, &error);
    restore_switch(c);
    free_argv(c);
    if (started != plat_spawn_ok) {
        trace_value(rt_event_process_creation, creation_failed, uint32_t(error));
        return release(c, started == plat_spawn_missing ? os_spawn_not_found : os_spawn_no_resources);
    }
    trace_value(rt_event_process_creation, creation_started, child);
    // A full area raises 105 here, after letting its mutex go.
    os_ru_register_child(child, c.block);
    release(c, 0);   // the child has its own copy of the block
    if (!(flags & os_spawn_wait)) {
        *pid = child;
        return 0;
    }
    return wait_for(child);
}

uint32_t os_spawn_simple(uint32_t* pid, const char* program, const char* tail, uint32_t flags)
{
    return os_spawn(pid, program, tail, flags, nullptr, nullptr);
}
