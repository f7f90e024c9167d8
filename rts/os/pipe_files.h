// The pipe file system: a name that begins with "<", ">" or "|" names a
// command, which opening starts as a child process with its standard
// output ("<"), its standard input (">") or both ("|") on pipes to the
// run-time, so that a program reads its output or writes its input as a
// sequential file. The command is split into words and its program found
// along "PATH"; no shell ever sees it.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "os/file_system.h"

enum : uint32_t {
    os_pipe_priority = 31,
    os_pipe_kind = 32,           // the kind info reports for a pipe file
    os_pipe_from_command = 1,    // "<": the command's output is read
    os_pipe_to_command = 2,      // ">": the command's input is written
    os_pipe_both = 3,            // "|"
};

// An open pipe file (32 bytes).
struct os_pipe_file {
    fs_open_file head;           // mount handle and last status
    uint32_t one;                // 1
    int32_t write_fd;            // the run-time's end of the command's standard input, or -1
    int32_t read_fd;             // the run-time's end of the command's standard output, or -1
    uint32_t pid;                // the command's process, 0 when none
    uint32_t direction;          // os_pipe_from_command, _to_command or _both
};
static_assert(sizeof(os_pipe_file) == 32);
static_assert(offsetof(os_pipe_file, write_fd) == 16 && offsetof(os_pipe_file, direction) == 28);

extern const fs_record os_pipe_record;

fs_mount* os_pipe_claim(fs_mount* handle, const char* directory);
// Every name is "not found" (20): a command is not a file to look at.
int os_pipe_stat(fs_mount* handle, const char* name, fs_info* info);
fs_open_file* os_pipe_open(fs_mount* handle, const char* name, uint32_t mode, uint32_t* status);
int os_pipe_close(fs_open_file* file);
int32_t os_pipe_read(fs_open_file* file, void* buffer, uint32_t count);
int32_t os_pipe_write(fs_open_file* file, const void* buffer, uint32_t count);
int os_pipe_info(fs_open_file* file, fs_info* info);

// The seek of files that cannot be positioned (pipes and printers): the
// position, when asked for, is all ones; status 20 and -1.
uint32_t os_fs_no_seek(fs_open_file* file, uint32_t offset_low, int32_t offset_high, uint64_t* position, int method);

// What pipes and printers share besides: they never claim a further name
// (a call is an internal fault), take no record locks (likewise), and
// search no directories (2, not supported).
fs_mount* os_fs_no_claim_next(fs_mount* handle, fs_mount* next);
int os_fs_no_lock(fs_open_file* file, uint32_t offset_low, uint32_t offset_high, uint32_t length_low,
                  uint32_t length_high, uint32_t flags);
int os_fs_no_search(fs_mount* handle, fs_search** search, const fs_name_head* name, uint32_t attributes, char* found,
                    fs_dir_entry* entry);
