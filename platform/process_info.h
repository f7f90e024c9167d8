// Other processes: whether one still exists, and its command line.
#pragma once
#include <stdint.h>

// True when no process has the id (kill(pid, 0) gives ESRCH). Ids 0 and
// above INT32_MAX name no single process and count as gone, so that no
// process group is ever probed.
bool plat_process_gone(uint32_t pid);
// This process's parent.
uint32_t plat_process_parent_id();
// Reads up to `size` bytes of the process's command line (its arguments,
// each ended by a NUL) into `buffer`; answers how many were read, or -1
// when it cannot be read.
int32_t plat_process_command_line(uint32_t pid, char* buffer, uint32_t size);
