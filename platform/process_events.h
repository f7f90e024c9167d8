// What a run-time waiting on a helper process needs: counter events that a
// child inherits (eventfd; "set" means readable), a descriptor for a
// child's end (pidfd), a wait for the first of two to become readable, an
// owner-only file made exclusively, and facts about the calling thread.
#pragma once
#include <stdint.h>

// A new event, not set, close-on-exec (hand it to a child through
// plat_spawn_request::keep_fds); -1 when none can be made.
int plat_event_fd_create();
// Whether the event has been set (it is readable now). It stays set.
bool plat_event_fd_is_set(int fd);
// Closes a descriptor made here; -1 is ignored.
void plat_fd_close(int fd);

// A descriptor that becomes readable when the child ends (close-on-exec);
// -1 when the system gives none.
int plat_child_end_fd(uint32_t pid);

enum plat_wait_answer : int {
    plat_wait_first = 0,    // the first descriptor became readable (first wins a tie)
    plat_wait_second = 1,
    plat_wait_error = -1,
};
// Waits without limit until either descriptor is readable.
int plat_wait_either(int first, int second);

// Creates `path` as a new empty regular file with mode 0600, never through
// a link and never over an existing name (O_CREAT | O_EXCL | O_NOFOLLOW).
// Answers 0, or the system error number.
int plat_file_create_private(const char* path);

// Whether the calling thread is the process's first thread.
bool plat_thread_is_main();
// Stops in a debugger attached to the process (SIGTRAP).
void plat_debug_break();
