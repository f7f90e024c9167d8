// The slots 7-15 (the operations on open files) of a file system that
// opens nothing of its own: each reports an internal consistency failure
// naming the file system's source and line. `find_first` answers 2.
#pragma once
#include "kernel/run_time_errors.h"
#include "os/file_system.h"

template <const char* Source, unsigned Line>
struct unsupported_file_slots {
    [[noreturn]] static void fail() { rt_assert_fail(rts_error_internal_fault, 0, nullptr, Source, Line, 0); }
    static int close(fs_open_file*) { fail(); }
    static int32_t read(fs_open_file*, void*, uint32_t) { fail(); }
    static int32_t write(fs_open_file*, const void*, uint32_t) { fail(); }
    static uint32_t seek(fs_open_file*, uint32_t, int32_t, uint64_t*, int) { fail(); }
    static int lock(fs_open_file*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { fail(); }
    static int unlock(fs_open_file*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int) { fail(); }
    static int info(fs_open_file*, fs_info*) { fail(); }
    static int truncate(fs_open_file*, uint32_t, uint32_t) { fail(); }
    static int flush(fs_open_file*) { fail(); }
    static int find_first(fs_mount*, fs_search**, const fs_name_head*, uint32_t, char*, fs_dir_entry*) { return 2; }
};
