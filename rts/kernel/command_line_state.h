// The command line's process-wide state, shared by the routines of
// command_line.cpp and the run-unit events of command_line_run_units.cpp.
// Read or changed only under rt_cmdline_lock.
#pragma once
#include <stdint.h>
#include "kernel/command_line.h"

// The item's record: the buffer holds the 2-byte big-endian length, the
// text and a NUL, within `capacity` bytes (a multiple of 260).
struct rt_cmdline_record {
    uint8_t* buffer;
    uint32_t capacity;
    uint32_t changed;   // a program replaced the item
};

struct rt_cmdline_state {
    char** vector = nullptr;          // the run unit's argument vector (element 0 the program)
    int32_t count = 0;
    bool vector_set = false;          // false: the process's vector is taken at the first use
    rt_cmdline_record* record = nullptr;
    uint32_t pending = 1;             // no ACCEPT has taken the item since it was set
    uint8_t mode = rt_cmdline_mode_from_one;
    char* remainder = nullptr;        // cobcommandline's program name (260 bytes)
    rt_cmdline_parameter_block parameter{};
};

extern rt_cmdline_state rt_cmdline;

void rt_cmdline_lock();
void rt_cmdline_unlock();
void rt_cmdline_lock_start();
void rt_cmdline_lock_stop();
// The item from arguments 1 onward of the state's vector; false when
// memory runs out.
bool rt_cmdline_build(rt_cmdline_state& s);
// The parameter block built from the item, and stored in the area.
bool rt_cmdline_parameter_set(rt_thread_area* area);
// Frees the state's record, buffer and program name.
void rt_cmdline_state_free(rt_cmdline_state& s);
// As at load: nothing built, mode 1, pending.
void rt_cmdline_state_reset(rt_cmdline_state& s);
void rt_cmdline_private_copy_free();
// The notification (list 0, id 22) that adds the run-unit start and end
// handlers once.
void rt_cmdline_ru_notification_add();
