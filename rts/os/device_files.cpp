// The device file system's record. The standard descriptors are borrowed,
// never closed; every other descriptor belongs to its open device.
#include "os/device_files.h"
#include "os/device_names.h"
#include "os/error_status.h"
#include "os/heaps.h"
#include "os/os_error.h"
#include "os/os_startup.h"
#include "platform/devices.h"
#include "platform/file_services.h"
#include "platform/win32_errors.h"
#include "rts_error_numbers.h"
#include <string.h>

const os_device_paths os_dev_paths_system = {
    "/dev/null",
    "/dev/tty",
    {"/dev/lp0", "/dev/lp1", "/dev/lp2", "/dev/lp3", "/dev/lp4", "/dev/lp5", "/dev/lp6", "/dev/lp7", "/dev/lp8"},
    {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3", "/dev/ttyS4", "/dev/ttyS5", "/dev/ttyS6",
     "/dev/ttyS7", "/dev/ttyS8"},
    {0, 1, 2},
};
// The working copy that opens consult. console_read and console_write also look up standard[0] and
// standard[1] at each call without a descriptor, so a change here reaches consoles that are
// already open.
os_device_paths os_dev_paths = os_dev_paths_system;

int32_t (*os_console_read_line)(void* area, char* buffer, uint32_t count);
int32_t (*os_console_tty_write)(void* area, const char* text, uint32_t length);
os_dev_hooks os_dev_needs;

namespace {

enum : uint32_t {
    dev_heap_key = 1,
    win32_io_device = 1117,
    busy_retries = 3,
    dev_flag_borrowed = 0x80000000,   // a standard descriptor: never closed here
};

// Zero until dev_open first emulates a console, then 100; nothing in this file sets it back.
uint32_t console_number;

// The cast holds because head is the first member of dev_file, so both pointers have the same
// address; head must stay first.
dev_file* as_dev(fs_open_file* file) { return reinterpret_cast<dev_file*>(file); }

bool is_printer(const char* device) { return strncmp(device, "lpt", 3) == 0; }
bool is_serial(const char* device) { return strncmp(device, "com", 3) == 0; }

// The path of "nul", "con", "lptN" or "comN" (N from 1 to 9), or null.
const char* path_of(const char* device)
{
    if (strcmp(device, "nul") == 0)
        return os_dev_paths.null_device;
    if (strcmp(device, "con") == 0)
        return os_dev_paths.console;
    // "com3" gives n = 2 and so serial[2]. dev_parse_name also lets the digit 0 through, and it is
    // refused here: "lpt0" has no path, and opening it ends in win32_file_not_found.
    if (strlen(device) == 4 && device[3] >= '1' && device[3] <= '9') {
        int n = device[3] - '1';
        if (is_printer(device))
            return os_dev_paths.printer[n];
        if (is_serial(device))
            return os_dev_paths.serial[n];
    }
    return nullptr;
}

bool access_allowed(uint32_t row_access, uint32_t access)
{
    // A one-way row wants exactly its own access, so asking for both read and write on a read row
    // is refused. The other rows take 1 to 3, which leaves out a mode with no access bits.
    switch (row_access) {
    case dev_access_read: return access == fs_access_read;
    case dev_access_write: return access == fs_access_write;
    default: return access >= 1 && access <= 3;
    }
}

// Opens the row's device into f: its standard descriptor when the row has
// one that is open, else the device's path, retried while it is busy.
uint32_t open_device(const dev_row& row, const char* device, uint32_t mode, dev_file* f)
{
    uint32_t access = mode & fs_access;
    if (!access_allowed(row.access, access))
        return win32_invalid_access;
    if (row.stream <= dev_stream_error) {
        int fd = os_dev_paths.standard[row.stream];
        // A standard descriptor that is closed falls through to the device's path; what is opened
        // there belongs to the device and is closed with it.
        if (plat_devices.kind(fd) != plat_device_kind_none) {
            f->handle = fd;
            f->flags |= dev_flag_borrowed;
            return win32_success;
        }
    }
    const char* path = path_of(device);
    if (!path)
        return win32_file_not_found;
    int fd = -1;
    uint32_t code = win32_success;
    // At most four opens are made, attempts 0 to 3, with a pause after each of the first three; a
    // device still busy after the last one returns the busy code.
    for (uint32_t attempt = 0;; attempt++) {
        code = plat_devices.open(path, access, &fd);
        if (code != plat_device_busy || attempt == busy_retries)
            break;
        plat_files.pause(1);
    }
    if (code != win32_success)
        return code;
    // Exclusive use and raw mode are set only on a terminal, so a device path that leads to a file
    // or a pipe is left as it is.
    bool terminal = plat_devices.kind(fd) == plat_device_kind_terminal;
    if (row.sharing == dev_share_exclusive && terminal)
        plat_devices.make_exclusive(fd);
    // Only a device opened by its path gets a time limit: a borrowed descriptor has returned
    // above, and its limits stay 0, which means none.
    if (is_printer(device))
        f->write_limit_ms = os_dev_time_limit_ms;
    if (is_serial(device)) {
        if (terminal)
            plat_devices.make_raw(fd);   // the port's default configuration: raw, at its speed
        f->read_limit_ms = os_dev_time_limit_ms;
    }
    f->handle = fd;
    return win32_success;
}

// A terminal is the console only on a console row; a serial line or a
// printer on a terminal is another character device.
uint32_t kind_of(dev_file* f, bool console_device)
{
    // The test for a nonzero number matters: before any console is emulated the number is 0, and
    // without the test it would equal the stream of standard input.
    if (f->handle < 0) {
        uint32_t number = os_dev_console_number();
        bool console = (number && f->stream == number) ||
                       (os_is_gui() && f->stream <= dev_stream_error);
        return console ? dev_kind_console : dev_kind_unknown;
    }
    switch (plat_devices.kind(f->handle)) {
    case plat_device_kind_file: return dev_kind_disk;
    case plat_device_kind_terminal: return console_device ? dev_kind_console : dev_kind_other;
    case plat_device_kind_other: return dev_kind_other;
    // The code is kept because the open still succeeds; dev_info reports it later.
    default: f->type_error = win32_invalid_handle; return dev_kind_unknown;
    }
}

fs_mount* dev_claim(fs_mount* handle, const char* directory)
{
    // Only whether the name parses counts here, so no device buffer is passed.
    if (!directory || !*directory || dev_parse_name(directory, -1, nullptr) < 0)
        return nullptr;
    handle->record = &os_dev_record;
    handle->state = nullptr;
    return handle;
}

int dev_release(fs_mount* handle)
{
    handle->record = nullptr;
    handle->state = nullptr;
    return 0;
}

fs_mount* dev_claim_next(fs_mount*, fs_mount*) { os_raise(rts_error_internal_fault); }

int dev_lock(fs_open_file*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { os_raise(rts_error_internal_fault); }

int dev_unlock(fs_open_file*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int all)
{
    // dev_lock never grants a lock, so releasing all of them has nothing to do and succeeds, while
    // releasing a single range is a fault.
    if (!all)
        os_raise(rts_error_internal_fault);
    return 0;
}

int dev_stat(fs_mount*, const char* name, fs_info* info)
{
    char device[dev_device_size];
    int row = dev_parse_name(name, -1, device);
    if (row < 0)
        return fs_status_not_found;
    memset(info, 0, sizeof *info);
    // The rows of the standard streams answer as a console without looking at what their
    // descriptors lead to.
    if (dev_rows[row].stream <= dev_stream_error) {
        info->kind = fs_kind_console;
        return fs_status_ok;
    }
    const char* path = path_of(device);
    plat_file_facts facts;
    if (!path || plat_files.stat(path, &facts) != win32_success)
        return fs_status_not_found;
    if (facts.kind == plat_file_regular) {
        info->kind = fs_kind_disk;
        // Size and time are split into 32-bit halves: a size of 0x100000005 gives low 5 and high
        // 1.
        info->size_low = uint32_t(facts.size);
        info->size_high = uint32_t(facts.size >> 32);
        info->write_low = uint32_t(facts.write_time);
        info->write_high = uint32_t(facts.write_time >> 32);
    } else {
        info->kind = strcmp(device, "con") == 0 ? fs_kind_console : fs_kind_device;
    }
    return fs_status_ok;
}

fs_open_file* dev_open(fs_mount* handle, const char* name, uint32_t mode, uint32_t* status)
{
    char device[dev_device_size];
    int index = dev_parse_name(name, -1, device);
    if (index < 0) {
        *status = fs_status_not_found;
        return nullptr;
    }
    const dev_row& row = dev_rows[index];
    // The record is built on the stack and copied to the heap only once it is complete, so the
    // earlier failure returns have no memory to free.
    dev_file f = {};
    f.handle = -1;
    f.mode = mode;
    f.stream = row.stream <= dev_stream_error ? row.stream : uint32_t(dev_stream_none);
    uint32_t code = open_device(row, device, mode, &f);
    // With the exception below the handle stays -1, and later reads and writes go through the
    // console routines. A refused access is an error even there.
    if (code != win32_success) {
        // Only a windowed application goes on without a descriptor.
        if (code == win32_invalid_access || !os_is_gui() ||
            (index != dev_row_console && row.stream > dev_stream_error)) {
            *status = fs_status_not_found;
            return nullptr;
        }
        if (index == dev_row_console) {
            uint32_t unset = 0;   // set once, whichever thread opens first
            __atomic_compare_exchange_n(&console_number, &unset, uint32_t(os_dev_console_number_value), false,
                                        __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
            f.stream = os_dev_console_number_value;
            f.flags = dev_flag_emulated;
        }
    }
    bool console_device = strcmp(device, "con") == 0;
    // This must follow the emulation step above: without a descriptor, kind_of compares f.stream
    // with the console number, and both are set there.
    f.kind = kind_of(&f, console_device);
    // Standard output on its own descriptor ends with 0x80000005: borrowed, output and fixed. A
    // standard stream is fixed even when it leads to a disk file; only a disk file reached through
    // a device path stays without dev_flag_fixed, and dev_seek can move in it.
    if (row.stream <= dev_stream_error)
        f.flags = (f.flags & dev_flag_borrowed) | dev_flag_fixed | (row.stream == dev_stream_input    ? dev_flag_input
                                    : row.stream == dev_stream_output ? dev_flag_output
                                                                      : dev_flag_error);
    else if (f.flags & dev_flag_emulated)
        f.flags |= dev_flag_fixed;
    else if (f.kind != dev_kind_disk)
        f.flags = dev_flag_fixed;
    auto* object = static_cast<dev_file*>(os_heap_alloc(sizeof(dev_file), dev_heap_key));
    if (!object) {
        // The descriptor has no owner yet, so it must be closed here or it would leak; a borrowed
        // one stays open for the rest of the process.
        if (f.handle >= 0 && !(f.flags & dev_flag_borrowed))
            plat_devices.close(f.handle);
        *status = fs_status_no_memory;
        return nullptr;
    }
    // The file carries its own copy of the mount handle, and dev_close clears that copy, not the
    // caller's handle.
    f.head.mount = *handle;
    *object = f;
    *status = fs_status_ok;
    return &object->head;
}

int dev_close(fs_open_file* file)
{
    dev_file* f = as_dev(file);
    if (f->handle >= 0 && !(f->flags & dev_flag_borrowed))
        plat_devices.close(f->handle);
    f->head.mount.record = nullptr;
    f->head.mount.state = nullptr;
    os_heap_free(f, dev_heap_key);
    return 0;
}

bool is_console(const dev_file* f) { return f->kind == dev_kind_console || (f->flags & dev_flag_emulated); }

// The calling thread's area and its screen lock, taken. Plain calls, not a
// guard object: the screen layer's routines may end in a non-local jump.
struct console_hold {
    void* area;
    plat_lock* lock;
};

console_hold hold_console()
{
    console_hold hold;
    hold.area = os_dev_needs.console_area ? os_dev_needs.console_area() : nullptr;
    hold.lock = os_dev_needs.console_lock ? os_dev_needs.console_lock(hold.area) : nullptr;
    // This also covers a hook that answers null, so there is a lock to enter in either case. The
    // caller must leave hold.lock itself.
    if (!hold.lock)
        hold.lock = os_screen_lock();
    plat_lock_enter(hold.lock);
    return hold;
}

// One line from the descriptor without its end: -1 at the end of input,
// -2 when the read fails (the code in *code).
int32_t descriptor_line(int fd, char* buffer, uint32_t count, uint32_t* code)
{
    uint32_t done = 0;
    *code = plat_devices.read(fd, buffer, count, &done, 0);
    if (*code != win32_success)
        return -2;
    // An empty line still delivers its line end, so it returns 0 and stays distinct from the end
    // of input, -1.
    if (done == 0)
        return -1;
    // "AB" with a carriage return and line feed arrives as 4 bytes and returns 2. A line cut off
    // by count has no end to remove and keeps its full length.
    if (buffer[done - 1] == '\n')
        done--;
    if (done && buffer[done - 1] == '\r')
        done--;
    return int32_t(done);
}

int32_t console_read(dev_file* f, char* buffer, uint32_t count)
{
    int32_t n;
    uint32_t code = win32_success;
    console_hold hold = hold_console();
    if (os_console_read_line)
        n = os_console_read_line(hold.area, buffer, count);
    else
        n = descriptor_line(f->handle >= 0 ? f->handle : os_dev_paths.standard[0], buffer, count, &code);
    plat_lock_leave(hold.lock);
    // The lock is already released here; what follows touches only the file and the caller's
    // buffer.
    if (n == -2) {
        f->head.status = os_error_status(code);
        return -1;
    }
    f->head.status = fs_status_ok;
    if (n < 0)
        return 0;   // the end of input
    // The screen routine may answer more than count; without this limit count - got would wrap
    // round and memset would run far past the buffer.
    uint32_t got = uint32_t(n) < count ? uint32_t(n) : count;
    // With count 10 and the line "ABC", padding gives seven spaces and returns 10, without a line
    // end; otherwise the result is "ABC" and a line feed, and 4 is returned.
    if (f->mode & fs_pad_console_input) {
        memset(buffer + got, ' ', count - got);
        return int32_t(count);
    }
    // The line end only where it fits: nothing is written past the count.
    if (got < count)
        buffer[got++] = '\n';
    return int32_t(got);
}

int32_t console_write(dev_file* f, const char* text, uint32_t count)
{
    int64_t written = 0;
    uint32_t code = win32_success;
    console_hold hold = hold_console();
    if (os_console_tty_write) {
        written = os_console_tty_write(hold.area, text, count);
    } else {
        int fd = f->handle >= 0 ? f->handle : os_dev_paths.standard[1];
        // A descriptor may take only part of the text, so the rest is offered again. A successful
        // write of 0 bytes must end the loop, or it would spin with the screen lock held.
        while (written < count && code == win32_success) {
            uint32_t done = 0;
            code = plat_devices.write(fd, text + written, count - uint32_t(written), &done, 0);
            if (code == win32_success && done == 0)
                break;
            written += done;
        }
    }
    plat_lock_leave(hold.lock);
    // The comparison is signed, so a negative answer from the screen routine counts as a short
    // write too. A short write without an error code is reported as win32_io_device.
    if (written < int64_t(count)) {
        f->head.status = os_error_status(code != win32_success ? code : uint32_t(win32_io_device));
        return -1;
    }
    f->head.status = fs_status_ok;
    return int32_t(count);
}

int32_t dev_read(fs_open_file* file, void* buffer, uint32_t count)
{
    dev_file* f = as_dev(file);
    auto* out = static_cast<char*>(buffer);
    if (is_console(f))
        return console_read(f, out, count);
    uint32_t got = 0;
    f->head.status = fs_status_ok;
    // A pipe or character device may deliver in pieces, so reading goes on until count is reached
    // or a read brings nothing: pieces of 4 and 6 bytes fill a count of 10. A disk file is read
    // once. The time limit is passed to each read anew, so it does not bound the whole call.
    for (;;) {
        uint32_t done = 0;
        uint32_t code = plat_devices.read(f->handle, out + got, count - got, &done, f->read_limit_ms);
        if (code == win32_broken_pipe && f->kind == dev_kind_other)
            break;   // what was read stands
        // Bytes from earlier rounds are already in the buffer, but the caller gets only -1 and the
        // status.
        if (code != win32_success) {
            f->head.status = os_error_status(code);
            return -1;
        }
        got += done;
        if (done == 0 || got == count || f->kind != dev_kind_other)
            break;
    }
    return int32_t(got);
}

int32_t dev_write(fs_open_file* file, const void* buffer, uint32_t count)
{
    dev_file* f = as_dev(file);
    if (is_console(f))
        return console_write(f, static_cast<const char*>(buffer), count);
    uint32_t done = 0;
    // One write, not repeated: a short count goes back to the caller with an ok status.
    uint32_t code = plat_devices.write(f->handle, buffer, count, &done, f->write_limit_ms);
    if (code == win32_broken_pipe && f->kind == dev_kind_other) {
        // The reader has gone: nothing was written, and the caller is told.
        f->head.status = fs_status_pipe_ended;
        return 0;
    }
    if (code != win32_success) {
        f->head.status = os_error_status(code);
        return -1;
    }
    f->head.status = fs_status_ok;
    return int32_t(done);
}

uint32_t dev_seek(fs_open_file* file, uint32_t offset_low, int32_t offset_high, uint64_t* position, int method)
{
    dev_file* f = as_dev(file);
    // A device that cannot be positioned answers all ones with an ok status, so callers that seek
    // by habit do not see an error.
    if (f->flags & dev_flag_fixed) {
        if (position)
            *position = ~uint64_t(0);
        f->head.status = fs_status_ok;
        return 0xFFFFFFFFu;
    }
    uint64_t at = 0;
    // The halves are joined as unsigned values and then read as signed: high -1 and low 0xFFFFFFF0
    // make -16.
    int64_t offset = int64_t(uint64_t(uint32_t(offset_high)) << 32 | offset_low);
    uint32_t code = plat_files.seek(f->handle, offset, method, &at);
    f->head.status = os_error_status(code);
    if (code != win32_success)
        return 0xFFFFFFFFu;
    if (position)
        *position = at;
    // Only the low half fits the result. A valid position whose low half is 0xFFFFFFFF looks like
    // a failure, and head.status tells the two apart.
    return uint32_t(at);
}

// The return value is 0 even on failure; the outcome is in head.status. Only the kind and, for a
// disk file, the size are filled in, and other fields keep what the caller had there.
int dev_info(fs_open_file* file, fs_info* info)
{
    dev_file* f = as_dev(file);
    f->head.status = fs_status_ok;
    switch (f->kind) {
    case dev_kind_console: info->kind = fs_kind_console; break;
    case dev_kind_other: info->kind = fs_kind_device; break;
    case dev_kind_disk: {
        info->kind = fs_kind_disk;
        plat_file_facts facts;
        uint32_t code = plat_files.fstat(f->handle, &facts);
        if (code != win32_success) {
            f->head.status = os_error_status(code);
            break;
        }
        info->size_low = uint32_t(facts.size);
        info->size_high = uint32_t(facts.size >> 32);
        break;
    }
    // An unknown kind still counts as a console by the test kind_of uses for a file without a
    // descriptor; otherwise the saved type error is reported, or win32_invalid_access when none
    // was saved.
    default:
        if ((os_dev_console_number() && f->stream == os_dev_console_number()) ||
            (os_is_gui() && f->stream <= dev_stream_error))
            info->kind = fs_kind_console;
        else
            f->head.status = os_error_status(f->type_error ? f->type_error : uint32_t(win32_invalid_access));
        break;
    }
    return 0;
}

int dev_truncate(fs_open_file* file, uint32_t size_low, uint32_t size_high)
{
    dev_file* f = as_dev(file);
    // Only a disk file can change its size; high 1 and low 0 ask for 4 GiB. As in dev_flush, a
    // refusal shows in head.status and not in the return value.
    uint32_t code = f->kind == dev_kind_disk
                        ? plat_files.truncate(f->handle, uint64_t(size_high) << 32 | size_low)
                        : uint32_t(win32_invalid_access);
    f->head.status = os_error_status(code);
    return 0;
}

int dev_flush(fs_open_file* file)
{
    dev_file* f = as_dev(file);
    uint32_t code = f->kind == dev_kind_disk ? plat_files.flush(f->handle) : uint32_t(win32_invalid_access);
    f->head.status = os_error_status(code);
    return 0;
}

int dev_find_first(fs_mount*, fs_search**, const fs_name_head*, uint32_t, char*, fs_dir_entry*) { return 2; }

} // namespace

// The entries are matched by position, so their order must follow the members of fs_record.
const fs_record os_dev_record = {
    dev_claim, dev_release, dev_claim_next, nullptr,  nullptr,      dev_stat,  dev_open,
    dev_close, dev_read,    dev_write,      dev_seek, dev_lock,     dev_unlock, dev_info,
    dev_truncate, dev_flush, dev_find_first, os_dev_flags,
};

// The acquire load pairs with the exchange in dev_open.
uint32_t os_dev_console_number() { return __atomic_load_n(&console_number, __ATOMIC_ACQUIRE); }
