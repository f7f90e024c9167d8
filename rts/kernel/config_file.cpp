// Choosing and reading the configuration file, the queue of its
// environment settings and the start-up steps around them.
#include "kernel/config_file.h"
#include <string.h>
#include "kernel/cobdir_find.h"
#include "kernel/environment_reader.h"
#include "kernel/run_time_errors.h"
#include "kernel/trace.h"
#include "memory/memory.h"
#include "os/installation_info.h"
#include "platform/path_kind.h"
#include "platform/text_file.h"

rt_config_error rt_config_failure = {};
rt_config_hooks rt_config_needs = {};

namespace {

struct env_node {
    env_node* next;
    char* text;
};

// Filled and emptied during start-up only, which one thread runs.
env_node* env_first = nullptr;
env_node** env_last = &env_first;

bool trace_on() { return rt_trace_on(rt_trace_config, 1); }

// Copies a path that fits the path buffer; false for one that does not.
bool take_path(char* path, const char* from)
{
    size_t n = strlen(from);
    if (n == 0 || n >= rt_config_path_size)
        return false;
    memcpy(path, from, n + 1);
    return true;
}

// "COBCONFIG", else "COBCONFIG_", copied into the path buffer. Answers
// false when neither is set; a value too long for the buffer leaves the
// path empty, so that nothing is opened.
bool path_from_environment(char* path)
{
    if (!rt_env_read.lookup_copy)
        return false;
    static const char* const names[] = {"COBCONFIG", "COBCONFIG_"};
    for (const char* name : names) {
        char* value = rt_env_read.lookup_copy(name);
        if (!value)
            continue;
        bool named = *value != 0;
        if (named && !take_path(path, value))
            path[0] = 0;
        rt_env_read.release(value);
        if (named)
            return true;
    }
    return false;
}

plat_text_file* open_traced(const char* path)
{
    plat_text_file* f = path[0] ? plat_text_open(path) : nullptr;
    if (trace_on())
        rt_trace_event(rt_event_config_file, 1, 0, path, f ? 0 : rt_config_not_opened);
    return f;
}

// The file named by the path, by the environment, by the installation's
// configuration directory, or found along "COBDIR"; the path buffer gets
// the name of the one opened.
plat_text_file* open_selected(char* path)
{
    if (path[0] || path_from_environment(path))
        return open_traced(path);
    if (const char* installed = os_install_config_file(); installed && take_path(path, installed))
        if (plat_text_file* f = open_traced(path))
            return f;
    path[0] = 0;
    char* found = rt_cobdir_find_file("cobopt.cfg");
    if (!found)
        return nullptr;
    bool fits = take_path(path, found);
    mem_free_core(found, nullptr, 0);
    return fits ? open_traced(path) : nullptr;
}

bool report_on(const void* storage)
{
    return static_cast<const uint8_t*>(storage)[tn_at_cobconfig_error_report] != 0;
}

} // namespace

int rt_config_read(void* storage, rt_config_set_routine set, rt_config_setenv_routine setenv, char* path,
                   int* line)
{
    int lines = 0;
    int* counter = line ? line : &lines;
    *counter = 0;
    char own_path[rt_config_path_size] = {};
    plat_text_file* f = open_selected(path ? path : own_path);
    if (!f)
        return rt_config_not_opened;
    char text[rt_config_line_size];
    bool whole = true;
    int rc = 0;
    while (plat_text_read_line(f, text, int(sizeof text), &whole)) {
        ++*counter;
        if (trace_on())
            rt_trace_event(rt_event_config_file, 1, 1, text, *counter);
        if (!whole && trace_on())
            rt_trace_event(rt_event_config_file, 1, 2, text, *counter);
        rc = whole ? rt_config_line(text, storage, set, setenv) : rt_config_bad;
        // Running out of memory always ends the reading; other errors
        // only when they are to be reported.
        if (rc == rt_config_no_memory || (rc != 0 && report_on(storage)))
            break;
        rc = 0;
    }
    plat_text_close(f);
    return rc;
}

int rt_config_queue_env(const char* text)
{
    size_t n = strlen(text) + 1;
    auto* node = static_cast<env_node*>(mem_alloc_core(sizeof(env_node), nullptr, nullptr, 0, mem_key_config_env_node));
    char* copy = static_cast<char*>(mem_alloc_core(uint32_t(n), nullptr, nullptr, 0, mem_key_config_env_text));
    if (!node || !copy) {
        mem_free_core(node, nullptr, 0);
        mem_free_core(copy, nullptr, 0);
        return rt_config_no_memory;
    }
    memcpy(copy, text, n);
    *node = {nullptr, copy};
    *env_last = node;
    env_last = &node->next;
    return 0;
}

void rt_config_env_clear()
{
    while (env_node* node = env_first) {
        env_first = node->next;
        mem_free_core(node->text, nullptr, 0);
        mem_free_core(node, nullptr, 0);
    }
    env_last = &env_first;
}

void rt_config_load()
{
    char path[rt_config_path_size] = {};
    int line = 0;
    int rc = rt_config_read(rt_tunables_block, rt_tunable_store, rt_config_queue_env, path, &line);
    if (rc == 0 || rc == rt_config_not_opened)
        return;
    rt_config_failure.number = rc;
    memcpy(rt_config_failure.path, path, sizeof path);
    rt_config_failure.line = line;
}

void rt_config_apply_env()
{
    for (env_node* node = env_first; node; node = node->next)
        if (rt_config_needs.putenv)
            rt_config_needs.putenv(node->text);
    rt_config_env_clear();
}

void rt_config_report()
{
    if (!rt_config_failure.number)
        return;
    rt_config_error e = rt_config_failure;
    rt_config_failure = {};
    kQt_rt_error_msgid(e.number, rt_kind_execution, nullptr, rt_config_message, e.path, e.line);
}

// "COBCONFIG.BLOCK", else the executable's path and ".kqgcf" when that
// file exists. The configuration engine applies the block; until it is
// there the file is found and left alone.
void rt_config_block_load()
{
    if (!rt_config_needs.block_apply)
        return;
    char path[rt_config_path_size + 6] = {};
    char* named = rt_env_read.lookup_copy ? rt_env_read.lookup_copy("COBCONFIG.BLOCK") : nullptr;
    if (named) {
        if (!take_path(path, named))
            path[0] = 0;
        rt_env_read.release(named);
    } else if (plat_executable_path(path, rt_config_path_size)) {
        strcat(path, ".kqgcf");
        if (plat_path_kind(path) != plat_path_file)
            path[0] = 0;
    }
    if (path[0])
        rt_config_needs.block_apply(rt_thread_area_current(), path);
}
