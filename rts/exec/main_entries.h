// The main entries: a COBOL program linked as an executable enters the
// run-time through _kQgmain or _kQgmain2, and a launcher that runs a
// program named on its command line through rt_main_launch. Each sets up
// the run unit, runs the first program under the thread's stop point with
// the thread marked as a main entry (so that a processor fault writes the
// exception report first), and ends the run unit with the program's result
// as the exit code.
#pragma once
#include <stdint.h>
#include "kernel/thread_data.h"
#include "tarnrun/export.h"

// What a launcher hands to rt_main_launch.
struct rt_main_arguments {
    int32_t count;   // the words of the vector, the launcher's own name first
    char** vector;
};
static_assert(sizeof(rt_main_arguments) == 8);

enum : uint32_t {
    rt_main_begins = 4,   // the value of a main entry's first thread event
};

extern "C" {
// Run `entry`, then end the run unit with its result (reason 9).
TARNRUN_EXPORT void _kQgmain(void* entry);
// The same for an executable that passes an argument block.
TARNRUN_EXPORT void _kQgmain2(void* entry, void* block);
// Ordinal 2070: rt_main_launch_run with the launcher's words, then the end
// of the run unit with its result (reason 9).
void rt_main_launch(const rt_main_arguments* arguments);

// The exit code of the program entry: the run-time started (as kind 1
// with an argument block, else kind 3), the command line built, the entry
// called with the command-line item when the tunable command_line_linkage
// is on and with nothing when it is off.
uint32_t rt_main_run(void* entry, void* block);
// The exit code of a launcher's run: the program its first argument names,
// CALLed by name with the rest of the command line as its one parameter;
// with no program named, the version banner and 0.
uint32_t rt_main_launch_run(int32_t count, char** vector);
}
