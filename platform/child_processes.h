// Child processes: starting an executable with an argument vector (never
// through a shell), waiting for one, and reaping the ones nobody waits for.
// Only children started here are ever waited for or reaped, so a host's own
// children are left to the host.
#pragma once
#include <stdint.h>

struct plat_spawn_request {
    const char* path;           // the executable, run as named (no search)
    const char* const* argv;    // null-terminated; argv[0] is what the child sees as its name
    const char* const* envp;    // null-terminated, or null for this process's environment
    const char* directory;      // the child's current directory, or null for this one's
    // Descriptors handed to the child at the same numbers even when they are
    // close-on-exec here (each is cleared of close-on-exec in the child only).
    const int* keep_fds = nullptr;
    uint32_t keep_fd_count = 0;
    // Descriptors put on the child's standard input and output (-1: the
    // child inherits this process's own).
    int stdin_fd = -1;
    int stdout_fd = -1;
};

enum plat_spawn_status : int {
    plat_spawn_ok = 0,
    plat_spawn_missing = 1,     // the file or a directory on its path does not exist
    plat_spawn_failed = 2,      // any other failure; `error` holds the system error number
};

// Starts the child with descriptors 0-2, the kept ones and every descriptor
// not marked close-on-exec inherited and no signals blocked. On success the child's
// id is stored and the child is remembered until it is waited for or reaped.
int plat_spawn(const plat_spawn_request* request, uint32_t* pid, int* error);

enum plat_child_end : int {
    plat_child_exited = 0,      // `code` is its exit code
    plat_child_killed = 1,      // `code` is the signal that ended it
    plat_child_wait_failed = 2, // not a child of this process (or already reaped)
};

// Waits without time-out for a child to end and forgets it. While it waits,
// plat_children_reap leaves that child alone, so the exit code reaches
// the waiter.
int plat_child_wait(uint32_t pid, int* code);

// Reaps, without waiting, every remembered child that has ended (other than
// one a plat_child_wait is waiting for) and calls
// `reaped` (when given) with each one's id. Answers how many were reaped.
// A remembered id that is no longer this process's child counts as reaped.
uint32_t plat_children_reap(void (*reaped)(uint32_t pid, void* context), void* context);

// Ends a child started here, and not yet waited for or reaped, with the
// signal that cannot be caught; the caller then waits for it. False for
// any other process.
bool plat_child_kill(uint32_t pid);

// Whether a child started here has not yet been waited for or reaped.
bool plat_child_remembered(uint32_t pid);
