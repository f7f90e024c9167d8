// Process creation: a run unit started in a child process, with an argument
// vector (never a shell), registered in the run-unit control area, and
// optionally waited for.
#pragma once
#include <stdint.h>
#include "rts_error_numbers.h"

enum os_spawn_flags : uint32_t {
    os_spawn_wait = 0x0001,         // wait for the child and answer its exit code
    os_spawn_keep_block = 0x0002,   // leave the block prepared for the child mapped
    os_spawn_debugger = 0x0008,     // the debugger switch is on while the child is created
    // 0x0010 (no console window) and 0x8000 (debugged by this process) have
    // no meaning here and are ignored.
};

// The answers besides 0 and a waited child's exit code.
enum : uint32_t {
    os_spawn_no_resources = rts_error_memory_short,          // 105: no memory, no block, no process
    os_spawn_child_killed = rts_error_illegal_instruction,   // 115: a signal ended the waited child
    os_spawn_not_found = rts_error_program_not_found,        // 173: the program or a directory is missing
    os_spawn_wait_failed = rts_error_internal_fault,         // 200: the wait failed, or the child's code was 32
};

extern "C" {
// Starts `program` (a path, NUL-terminated, 1-259 characters; one pair of
// double quotes around it is removed) with the argument vector [program,
// the words of `tail`] (the run-unit splitter's words: blanks and tabs
// separate, double quotes group). `environment` is a null-terminated vector
// of "NAME=value" texts, or null for this process's; `directory` the
// child's current directory, or null for this one's. Without
// os_spawn_wait the child's id is stored in `pid` and 0 answered; with it,
// `pid` is left alone and the answer is the child's exit code (32 answers
// 200), or one of the errors above.
uint32_t os_spawn(uint32_t* pid, const char* program, const char* tail, uint32_t flags,
                  const char* const* environment, const char* directory);
// os_spawn with this process's environment and current directory.
uint32_t os_spawn_simple(uint32_t* pid, const char* program, const char* tail, uint32_t flags);

}

// Reaps, without waiting, the children started here that have ended and
// nobody waits for, and with `entries` removes their entries from the
// run-unit control area (run-time error 200 when it is damaged). Any
// component may call it: every spawn does first, CBL_CULL_RUN_UNITS does,
// and so does the area's close at shut-down, without `entries` (a tidy step
// never raises; the entries of processes that are gone are swept by the
// area itself). Answers how many went.
uint32_t os_children_reap(bool entries = true);

// What process creation takes from the kernel above it, which fills the
// words from its constructor. Null words are skipped, except `split`,
// without which no child can start (105).
struct os_spawn_hooks {
    // The argument vector [program, words of text], and its release.
    char** (*split)(const char* program, const char* text);
    void (*split_free)(char** argv);
    // Process tracing (flag 0x10000) at level 1 or below, and its two event shapes.
    bool (*trace_wanted)();
    void (*trace_text)(uint32_t event, uint32_t code, const char* text);
    void (*trace_value)(uint32_t event, uint32_t code, uint32_t value);
    // Sets the debugger switch to `on`; answers what it was.
    bool (*debugger_switch)(bool on);
    // The block of run-time resources for the child, for the spawn's flags:
    // 0 and the block (its data address; null when there is nothing to
    // pass), or an error.
    uint32_t (*block_prepare)(uint32_t flags, void** block);
    void (*block_release)(void* block);
    int (*block_descriptor)(const void* block);   // the number the child finds it at
    // The terminal layer's re-initialisation of the console after a wait,
    // under its screen lock (filled by the terminal layer; null until then).
    void (*console_reinit)();
};
extern os_spawn_hooks os_spawn_needs;
