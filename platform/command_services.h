// The services behind the SYSTEM call and the process's own argument
// vector: the system's command processor, this process's arguments as it
// was started, and giving a file's owner the right to write it.
#pragma once
#include <stdint.h>

// Runs the command line through the C library's command processor
// (system(3)): the exit code, 128 + n when signal n killed the command,
// -1 when the command processor cannot run.
int plat_shell_run(const char* command);

// The calling process's arguments, each ended by a NUL, in a block of the
// C heap that plat_own_arguments_free gives back; null when they cannot be
// read. *size receives the bytes.
char* plat_own_arguments(uint32_t* size);
void plat_own_arguments_free(char* block);

// Adds write permission for the owner; answers a Win32 error code, 0 for
// success.
uint32_t plat_file_owner_writable(const char* path);
