// Running an operating-system command line for a program, and moving or
// copying a file by name. The command goes to the system's command
// processor (running a command line is the job asked for); it runs under
// the caller's console lock, with the console handed to it by the screen
// layer and taken back after.
#pragma once
#include <stdint.h>
#include "platform/lock.h"

// The screen layer's release of the console before a command and its
// take-back after; null until the screen layer fills them.
struct os_console_handover {
    void (*release)();
    void (*take_back)();
};
extern os_console_handover os_console_needs;

extern "C" {
// Runs the command; answers its exit code, 128 + n when signal n killed
// it, -1 when the command processor cannot run. A null lock is allowed.
int os_command_run(const char* command, plat_lock* console_lock);
// A move renames without replacing; a copy replaces the target and leaves
// it writable by its owner. Answers 0 or the status number of the error.
uint32_t os_file_move_copy(const char* from, const char* to, int move);
}
