// The pipe file system. A descriptor is closed only once: each end is set
// to -1 as it is closed, and the child's ends never outlive the open.
#include "os/pipe_files.h"
#include "os/disk_files.h"
#include "os/error_status.h"
#include "os/executable_search.h"
#include "os/heaps.h"
#include "os/os_error.h"
#include "os/process_creation.h"
#include "platform/child_processes.h"
#include "platform/file_services.h"
#include "platform/pipes.h"
#include "platform/win32_errors.h"
#include "trace_event_numbers.h"
#include <initializer_list>

namespace {

enum : uint32_t {
    pipe_heap_key = 1,
    status_wrong_direction = 27,
    path_size = 1024,
    // the codes of the creation event (0x8000003F)
    creation_command = 0,
    creation_started = 1,
    creation_failed = 2,
};

bool tracing() { return os_spawn_needs.trace_wanted && os_spawn_needs.trace_wanted(); }

void trace_text(uint32_t code, const char* text)
{
    if (tracing() && os_spawn_needs.trace_text)
        os_spawn_needs.trace_text(rt_event_process_creation, code, text);
}

void trace_value(uint32_t code, uint32_t value)
{
    if (tracing() && os_spawn_needs.trace_value)
        os_spawn_needs.trace_value(rt_event_process_creation, code, value);
}

uint32_t direction_of(char first)
{
    switch (first) {
    case '<':
        return os_pipe_from_command;
    case '>':
        return os_pipe_to_command;
    case '|':
        return os_pipe_both;
    default:
        return 0;
    }
}

void close_end(int& fd)
{
    if (fd >= 0)
        plat_files.close(fd);
    fd = -1;
}

// Both ends of each pipe: [0] read, [1] write.
struct pipe_ends {
    int output[2] = {-1, -1};   // the command's standard output
    int input[2] = {-1, -1};    // the command's standard input
    void close_all()
    {
        for (int* fd : {&output[0], &output[1], &input[0], &input[1]})
            close_end(*fd);
    }
};

// Starts the command with the child's ends on its descriptors 0 and 1:
// true with its id, false when it cannot be split, found or started.
bool start_command(const char* command, const pipe_ends& ends, uint32_t* pid)
{
    trace_text(creation_command, command);
    if (!os_spawn_needs.split || !os_spawn_needs.split_free)
        return false;
    char** argv = os_spawn_needs.split(nullptr, command);
    if (!argv)
        return false;
    char path[path_size];
    bool started = false;
    int error = win32_file_not_found;
    if (argv[0] && argv[0][0] && os_dev_find_in_path(argv[0], nullptr, path, sizeof path, nullptr) == 1) {
        plat_spawn_request request{path, argv, nullptr, nullptr};
        request.stdout_fd = ends.output[1];
        request.stdin_fd = ends.input[0];
        started = plat_spawn(&request, pid, &error) == plat_spawn_ok;
    }
    os_spawn_needs.split_free(argv);
    if (started)
        trace_value(creation_started, *pid);
    else
        trace_value(creation_failed, uint32_t(error));
    return started;
}

int pipe_unlock(fs_open_file*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int all)
{
    if (!all)
        os_raise(rts_error_internal_fault);
    return 0;
}

int pipe_fail(fs_open_file* file)
{
    file->status = fs_status_not_found;
    return -1;
}

int pipe_truncate(fs_open_file* file, uint32_t, uint32_t) { return pipe_fail(file); }

} // namespace

const fs_record os_pipe_record = {
    .claim = os_pipe_claim,
    .release = disk_release,
    .claim_next = os_fs_no_claim_next,
    .get_flags = nullptr,
    .get_base = nullptr,
    .stat = os_pipe_stat,
    .open = os_pipe_open,
    .close = os_pipe_close,
    .read = os_pipe_read,
    .write = os_pipe_write,
    .seek = os_fs_no_seek,
    .lock = os_fs_no_lock,
    .unlock = pipe_unlock,
    .info = os_pipe_info,
    .truncate = pipe_truncate,
    .flush = pipe_fail,
    .find_first = os_fs_no_search,
    .flags = fs_system_file_system | fs_last,
};

fs_mount* os_pipe_claim(fs_mount* handle, const char* directory)
{
    if (!directory || !direction_of(directory[0]))
        return nullptr;
    handle->record = &os_pipe_record;
    handle->state = nullptr;
    return handle;
}

int os_pipe_stat(fs_mount*, const char*, fs_info*) { return fs_status_not_found; }

fs_open_file* os_pipe_open(fs_mount* handle, const char* name, uint32_t mode, uint32_t* status)
{
    *status = fs_status_not_found;
    uint32_t direction = name ? direction_of(name[0]) : 0;
    if (!direction)
        return nullptr;
    if (direction != (mode & fs_access)) {
        *status = status_wrong_direction;
        return nullptr;
    }
    pipe_ends ends;
    if (((direction & os_pipe_from_command) && plat_pipe_make(ends.output) != 0)
        || ((direction & os_pipe_to_command) && plat_pipe_make(ends.input) != 0)) {
        ends.close_all();
        return nullptr;
    }
    const char* command = name + 1;
    while (*command == ' ' || *command == '\t')
        command++;
    uint32_t pid = 0;
    if (!start_command(command, ends, &pid)) {
        ends.close_all();
        return nullptr;
    }
    // The child has its own copies; only the run-time's ends stay open here.
    close_end(ends.output[1]);
    close_end(ends.input[0]);
    auto* f = static_cast<os_pipe_file*>(os_heap_alloc(sizeof(os_pipe_file), pipe_heap_key));
    if (!f) {
        // The open failed, so the command does not run on unseen.
        ends.close_all();
        plat_child_kill(pid);
        int code;
        plat_child_wait(pid, &code);
        *status = fs_status_no_memory;
        return nullptr;
    }
    f->head.mount = *handle;
    f->head.status = fs_status_ok;
    f->one = 1;
    f->write_fd = ends.input[1];
    f->read_fd = ends.output[0];
    f->pid = pid;
    f->direction = direction;
    *status = fs_status_ok;
    return &f->head;
}

int os_pipe_close(fs_open_file* file)
{
    auto* f = reinterpret_cast<os_pipe_file*>(file);
    close_end(f->read_fd);
    close_end(f->write_fd);
    if (f->pid) {
        int code;
        plat_child_wait(f->pid, &code);
        f->pid = 0;
    }
    f->head.mount = {};
    os_heap_free(f, pipe_heap_key);
    return 0;
}

// Reads until the count is complete or the command's output ends.
int32_t os_pipe_read(fs_open_file* file, void* buffer, uint32_t count)
{
    auto* f = reinterpret_cast<os_pipe_file*>(file);
    if (!(f->direction & os_pipe_from_command))
        return 0;
    uint32_t total = 0;
    while (total < count) {
        uint32_t done = 0;
        uint32_t code = plat_files.read(f->read_fd, static_cast<char*>(buffer) + total, count - total, &done);
        if (code == win32_broken_pipe)
            break;
        if (code != win32_success) {
            file->status = os_error_status(code);
            return -1;
        }
        if (done == 0)
            break;
        total += done;
    }
    file->status = fs_status_ok;
    return int32_t(total);
}

// One write. A command that no longer reads loses the data: that is 0
// bytes with status 25, never success, and the process lives on.
int32_t os_pipe_write(fs_open_file* file, const void* buffer, uint32_t count)
{
    auto* f = reinterpret_cast<os_pipe_file*>(file);
    if (!(f->direction & os_pipe_to_command))
        return 0;
    uint32_t done = 0;
    uint32_t code = plat_files.write(f->write_fd, buffer, count, &done, true);
    if (code == win32_broken_pipe) {
        file->status = fs_status_pipe_ended;
        return 0;
    }
    file->status = os_error_status(code);
    return code == win32_success ? int32_t(done) : -1;
}

int os_pipe_info(fs_open_file* file, fs_info* info)
{
    file->status = fs_status_ok;
    info->kind = os_pipe_kind;
    return 0;
}

uint32_t os_fs_no_seek(fs_open_file* file, uint32_t, int32_t, uint64_t* position, int)
{
    if (position)
        *position = ~0ull;
    file->status = fs_status_not_found;
    return ~0u;
}

fs_mount* os_fs_no_claim_next(fs_mount*, fs_mount*) { os_raise(rts_error_internal_fault); }

int os_fs_no_lock(fs_open_file*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { os_raise(rts_error_internal_fault); }

int os_fs_no_search(fs_mount*, fs_search**, const fs_name_head*, uint32_t, char*, fs_dir_entry*) { return 2; }
