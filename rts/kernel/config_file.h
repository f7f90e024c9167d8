// The run-time configuration file: its "set" statements change tunables
// and its "setenv" statements queue environment settings, applied later in
// start-up. The file is the one "COBCONFIG" (or "COBCONFIG_") names, else
// "cobopt.cfg" in the installation's configuration directory, else one
// found along "COBDIR".
#pragma once
#include <stdint.h>
#include "kernel/thread_data.h"
#include "kernel/tunables.h"

// Stores one checked value (a string: a copy the storage then owns) and
// answers 0 or an error number, which ends or skips the line.
typedef int (*rt_config_set_routine)(void* storage, const rt_tunable* tunable, uint32_t index, uintptr_t value);
// Takes one "NAME=value" text (the caller's buffer) and answers 0 or an error number.
typedef int (*rt_config_setenv_routine)(const char* text);

enum : uint32_t {
    rt_config_path_size = 260,      // the path buffer, with its NUL
    rt_config_line_size = 270,      // a line is read into this many bytes with its NUL: at most 269 characters, line end not counted
    mem_key_config_env_text = 349,
    mem_key_config_env_node = 11049,
};

enum : int {
    rt_config_not_opened = rts_error_file_not_found,
    rt_config_bad = rts_error_config_error,
    rt_config_no_memory = rts_error_memory_short,
    rt_config_message = 25,         // "(file `%s', line `%d')"
};

// Trace flag of the reader; its event, rt_event_config_file, has item 0 the
// path and the open result, item 1 each line, item 2 a line too long.
enum : uint32_t { rt_trace_config = 0x8000 };

extern "C" {
// Reads one configuration file into `storage` through the two routines.
// A non-empty path is opened as given; an empty one is filled with the
// file chosen. *line counts the lines read, and on an error holds the
// failing line's number; path and line may be null. Answers 0, 13 when no
// file can be opened, 79 for a line in error (only when
// cobconfig_error_report is on in the storage; otherwise such lines are
// skipped), 105 when memory runs out, or the error of a routine.
int rt_config_read(void* storage, rt_config_set_routine set, rt_config_setenv_routine setenv, char* path,
                   int* line);
}

// One line (NUL-terminated, its line end removed): 0, or the error of the line.
int rt_config_line(const char* text, void* storage, rt_config_set_routine set, rt_config_setenv_routine setenv);

// The default setenv routine: appends a copy to the environment list.
int rt_config_queue_env(const char* text);

// A reading's error, raised in start-up.
struct rt_config_error {
    int number;                       // 0 when none is recorded
    char path[rt_config_path_size];
    int line;
};
extern rt_config_error rt_config_failure;

// Start-up steps, in order.
void rt_config_env_clear();    // the environment list is made empty
void rt_config_load();         // the file is read into the run-time's tunables
void rt_config_apply_env();    // each queued setting goes to the environment; the list is freed
void rt_config_report();       // a recorded error is raised: error 79 with message 25
void rt_config_block_load();   // the binary configuration block's file is handed to the configuration engine

// Services of the components above the kernel, which fill these words;
// null until then (the settings are then dropped, the block not applied).
struct rt_config_hooks {
    int (*putenv)(const char* text);                                // "NAME=value" into the environment
    void (*block_apply)(rt_thread_area* area, const char* path);    // the configuration engine's apply
};
extern rt_config_hooks rt_config_needs;
