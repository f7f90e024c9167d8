// Run units as processes. Only the directory a command line names, or the
// directories of PATH, are searched: never the current directory unasked,
// and the child gets an argument vector, never a shell's command line.
#include "cbl/run_units.h"
#include <string.h>
#include "iface/file_names.h"
#include "iface/text_copy.h"
#include "kernel/run_time_errors.h"
#include "kernel/trace.h"
#include "memory/memory.h"
#include "os/executable_search.h"
#include "os/process_creation.h"
#include "platform/sleep.h"

namespace {

enum : uint32_t { word_room = 260, program_flags = 0xFF };

bool process_trace_on() { return rt_trace_on(rt_trace_process, 1); }

// Finds the executable the first word of `line` names: in the word's own
// directory, or along PATH when it names none. Stores the path in `found`
// and answers where the arguments begin; answers null when it names no
// executable, and sets `status` when the word cannot be a file name.
const char* find_named(const char* line, uint32_t length, char* found, uint32_t& status)
{
    char word[word_room];
    int consumed = cob_text_to_cstr(line, int(length), word, int(sizeof word), 0);
    if (consumed <= 0 || !word[0])
        return nullptr;
    char parts[word_room + 3];
    char* directory = nullptr;
    char* base = nullptr;
    char* extension = nullptr;
    if (!filename_split(word, parts, &directory, &base, &extension)) {
        status = run_unit_nothing_found;
        return nullptr;
    }
    // Base name and extension as written: no extension is added.
    char name[word_room + 1];
    size_t n = strlen(base);
    memcpy(name, base, n + 1);
    if (extension && *extension) {
        name[n++] = '.';
        if (strcmp(extension, ".") != 0)
            memcpy(name + n, extension, strlen(extension) + 1);
        else
            name[n] = '\0';
    }
    int hit;
    if (directory && *directory) {
        // The directory is the word's own: composed with the name and taken
        // as it is when absolute, from the current directory when relative.
        char path[word_room * 2 + 2];
        size_t d = strlen(directory);
        for (size_t i = 0; i < d; ++i)
            path[i] = directory[i] == '\\' ? '/' : directory[i];
        if (path[d - 1] != '/')
            path[d++] = '/';
        memcpy(path + d, name, strlen(name) + 1);
        hit = os_dev_find_in_path(path, path[0] == '/' ? "" : ".", found, run_unit_path_room, nullptr);
    } else {
        hit = os_dev_find_in_path(name, nullptr, found, run_unit_path_room, nullptr);
    }
    if (hit)
        return line + consumed;
    if (extension && strcmp(extension, "exe") == 0 && process_trace_on())
        rt_trace_event(rt_event_process_creation, 1, 4u, name);
    return nullptr;
}

} // namespace

int CBL_EXEC_RUN_UNIT(const char* command_line, uint32_t length, uint8_t* run_unit_id, uint32_t, uint32_t flags)
{
    if (!command_line)
        length = 0;
    while (length > 0 && command_line[length - 1] == ' ')
        --length;
    uint32_t start = 0;
    while (start < length && command_line[start] == ' ')
        ++start;
    if (start == length)
        return int(run_unit_empty_line);
    length -= start;
    flags &= program_flags;

    auto* work = static_cast<char*>(mem_alloc_core(run_unit_path_room + length + 1, nullptr, nullptr, 0,
                                                   mem_key_run_unit_work));
    if (!work)
        kQt_execerr(rts_error_memory_short);
    char* path = work;
    char* line = work + run_unit_path_room;
    memcpy(line, command_line + start, length);
    line[length] = '\0';
    if (rt_trace_on(rt_trace_api, 1))
        rt_trace_event(rt_event_api_entered, 1, uint32_t(rt_api_cbl_exec_run_unit), flags, line);

    uint32_t status = 0;
    path[0] = '\0';
    const char* tail = find_named(line, uint32_t(strlen(line)), path, status);
    if (!tail && status == 0) {
        if (os_dev_find_in_path(RUN_UNIT_LAUNCHER, nullptr, path, run_unit_path_room, nullptr))
            tail = line;   // the launcher gets the whole line
        else
            status = run_unit_nothing_found;
    }
    uint32_t pid = 0;
    if (status == 0)
        status = os_spawn_simple(&pid, path, tail, flags);
    if (!(flags & run_unit_wait) && run_unit_id) {
        int64_t id = int32_t(pid);
        memcpy(run_unit_id, &id, sizeof id);
    }
    mem_free_core(work, nullptr, 0);
    if (rt_trace_on(rt_trace_api, 1))
        rt_trace_event(rt_event_api_left, 1, uint32_t(rt_api_cbl_exec_run_unit), status, pid);
    return int(uint16_t(status));
}

int CBL_CULL_RUN_UNITS()
{
    rt_trace_api_event(rt_event_api_entered, rt_api_cbl_cull_run_units);
    os_children_reap();
    rt_trace_api_event(rt_event_api_left, rt_api_cbl_cull_run_units, 0);
    return 0;
}

int CBL_YIELD_RUN_UNIT()
{
    rt_trace_api_event(rt_event_api_entered, rt_api_cbl_yield_run_unit);
    plat_sleep_ms(1);
    rt_trace_api_event(rt_event_api_left, rt_api_cbl_yield_run_unit, 0);
    return 0;
}
