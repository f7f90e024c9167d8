// The disk file system's record and its name, open-file and position
// operations. Every system call goes through plat_files, and every failure
// reaches the caller as a status number in the file or the answer.
#include "os/disk_files.h"
#include "os/error_status.h"
#include "os/heaps.h"
#include "os/os_error.h"
#include "platform/dbcs_lead.h"
#include "platform/file_services.h"
#include "platform/file_times.h"
#include "platform/win32_errors.h"
#include "rts_error_numbers.h"
#include <string.h>

// Fills the table of operations through which a mounted directory and its open files reach the
// disk. A claim ties a mount handle to that table, an open turns a name into a disk_file holding
// the system's descriptor, and the later operations cast the generic file back to that record. The
// record also carries a tracked file position, which reads and writes advance and which seek and
// truncate set while optimized seeks are on. Names pass through disk_path before they reach the
// system. A close must release the recorded regions first, since releasing them needs the
// descriptor.
uint32_t (*os_disk_setting)(os_disk_setting_id id);

namespace {

enum : uint32_t { disk_heap_key = 1 };
// The first size that no longer fits in 32 bits: 0xFFFFFFFF is still accepted without large-file
// mode, 0x100000000 is not.
constexpr uint64_t four_gib = 0x100000000ull;

bool is_separator(char c) { return c == '\\' || c == '/'; }
// Setting bit 0x20 folds upper case onto lower case, so 'C' (0x43) is tested as 'c' (0x63).
bool is_letter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

void split_time(uint64_t t, uint32_t* low, uint32_t* high)
{
    *low = uint32_t(t);
    *high = uint32_t(t >> 32);
}

// Anything but a directory is reported as a disk file. The caller chooses the time base: disk_info
// asks for local times, disk_stat takes them as the file services give them.
void fill_info(fs_info* info, const plat_file_facts& st, bool local_times)
{
    info->kind = st.kind == plat_file_directory ? fs_kind_directory : fs_kind_disk;
    split_time(st.size, &info->size_low, &info->size_high);
    auto t = [&](uint64_t v) { return local_times ? plat_filetime_to_local(v) : v; };
    split_time(t(st.write_time), &info->write_low, &info->write_high);
    split_time(t(st.access_time), &info->access_low, &info->access_high);
    split_time(t(st.creation_time), &info->creation_low, &info->creation_high);
}

// A socket counts as a pipe, so it gets the same end-of-data treatment in transfers. A directory
// falls to the unknown type, for which disk_info answers denied.
uint32_t type_of(uint32_t kind)
{
    switch (kind) {
    case plat_file_regular: return disk_type_file;
    case plat_file_character: return disk_type_character;
    case plat_file_fifo:
    case plat_file_socket: return disk_type_pipe;
    default: return disk_type_unknown;
    }
}

// The cast relies on `head` being the first member of disk_file; disk_open hands out the address
// of that member.
disk_file* as_disk(fs_open_file* file) { return reinterpret_cast<disk_file*>(file); }
bool tracking(const disk_file* f) { return f->position != disk_position_unknown; }

// The only slot the disk does not serve: it never asks for claim_next.
fs_mount* disk_claim_next(fs_mount*, fs_mount*) { os_raise(rts_error_internal_fault); }

// The end of a read or write: a pipe whose other end has gone answers 0
// bytes with its status; another failure loses the tracked position.
int32_t transfer_done(disk_file* f, uint32_t code, uint32_t done)
{
    if (code == win32_broken_pipe && f->file_type == disk_type_pipe) {
        f->head.status = os_error_status(code);
        return 0;
    }
    if (code != win32_success) {
        f->position = disk_position_unknown;
        f->head.status = os_error_status(code);
        return -1;
    }
    // The test matters because unknown is all ones: adding 10 to it would wrap to 9 and pass for a
    // real position.
    if (tracking(f))
        f->position += done;
    f->head.status = fs_status_ok;
    return int32_t(done);
}

int32_t disk_read(fs_open_file* file, void* buffer, uint32_t count)
{
    disk_file* f = as_disk(file);
    uint32_t done = 0;
    // A file opened without read access is refused before any system call. The refusal still runs
    // through transfer_done, so it sets the status, answers -1 and drops the tracked position.
    uint32_t code = (f->access & fs_access_read) ? plat_files.read(f->handle, buffer, count, &done)
                                                  : uint32_t(win32_access_denied);
    // A pipe's writer has gone when a read finds nothing.
    if (code == win32_success && f->file_type == disk_type_pipe && done == 0 && count > 0)
        code = win32_broken_pipe;
    return transfer_done(f, code, done);
}

int32_t disk_write(fs_open_file* file, const void* buffer, uint32_t count)
{
    disk_file* f = as_disk(file);
    uint32_t done = 0;
    bool pipe = f->file_type == disk_type_pipe;
    uint32_t code = (f->access & fs_access_write) ? plat_files.write(f->handle, buffer, count, &done, pipe)
                                                   : uint32_t(win32_access_denied);
    return transfer_done(f, code, done);
}

// Answers the low half of the new position and stores all 64 bits through `position` when that is
// given. 0xFFFFFFFF can also be the low half of a valid position, so the status is what tells a
// failure.
uint32_t disk_seek(fs_open_file* file, uint32_t offset_low, int32_t offset_high, uint64_t* position, int method)
{
    disk_file* f = as_disk(file);
    // The high half goes through uint32_t so that a negative value is not shifted or
    // sign-extended. High -1 with low 0xFFFFFFF6 joins to -10.
    int64_t offset = int64_t(uint64_t(uint32_t(offset_high)) << 32 | offset_low);
    bool optimized = os_disk_setting_value(os_disk_optimized_seeks) != 0;
    uint64_t now;
    // A seek that would not move the pointer is answered from the tracked position. With 100
    // tracked, offset 100 by method 0 and offset 0 by method 1 both give 100 without a system
    // call.
    if (optimized && tracking(f) && ((method == 0 && uint64_t(offset) == f->position) || (method == 1 && offset == 0))) {
        now = f->position;
    } else {
        uint32_t code = plat_files.seek(f->handle, offset, method, &now);
        // The check comes after the system has moved its pointer, because only then is the
        // resulting position known for every method.
        if (code == win32_success && !(f->mode & fs_large_file) && (now >> 32) != 0)
            code = os_error_beyond_4gb;
        if (code != win32_success) {
            f->position = disk_position_unknown;
            f->head.status = os_error_status(code);
            return 0xFFFFFFFFu;
        }
        // With optimized seeks off the position stays unknown, so transfers add nothing to it and
        // the next seek goes to the system.
        f->position = optimized ? now : disk_position_unknown;
    }
    f->head.status = fs_status_ok;
    if (position)
        *position = now;
    return uint32_t(now);
}

int disk_info(fs_open_file* file, fs_info* info)
{
    disk_file* f = as_disk(file);
    // The answer is 0 on every path, so callers learn of a failure from the status, which the
    // failing branches overwrite.
    f->head.status = fs_status_ok;
    switch (f->file_type) {
    case disk_type_file: {
        info->kind = fs_kind_disk;
        // When neither size nor times are requested, the kind alone is enough and fstat is not
        // called.
        if (!(info->request & (fs_info_size | fs_info_times)))
            return 0;
        plat_file_facts st;
        uint32_t code = plat_files.fstat(f->handle, &st);
        if (code != win32_success) {
            f->head.status = os_error_status(code);
            return 0;
        }
        // Only what was asked for is filled; the times in local time.
        fs_info filled;
        // Filled into a local record first, so that fields the caller did not request keep their
        // old values.
        fill_info(&filled, st, true);
        if (info->request & fs_info_size) {
            info->size_low = filled.size_low;
            info->size_high = filled.size_high;
        }
        if (info->request & fs_info_times) {
            info->write_low = filled.write_low;
            info->write_high = filled.write_high;
            info->access_low = filled.access_low;
            info->access_high = filled.access_high;
            info->creation_low = filled.creation_low;
            info->creation_high = filled.creation_high;
        }
        return 0;
    }
    case disk_type_character:
        info->kind = plat_files.is_console(f->handle) ? fs_kind_console : fs_kind_device;
        return 0;
    case disk_type_pipe:
        info->kind = fs_kind_device;
        return 0;
    default:
        f->head.status = fs_status_denied;
        return 0;
    }
}

// The system's pointer is left at the new size, so a tracked position
// follows it there.
int disk_truncate(fs_open_file* file, uint32_t size_low, uint32_t size_high)
{
    disk_file* f = as_disk(file);
    uint64_t size = uint64_t(size_high) << 32 | size_low;
    uint64_t now = 0;
    // The truncation is tried only if this seek succeeds. A failure of either step leaves the
    // position unknown.
    uint32_t code = plat_files.seek(f->handle, int64_t(size), 0, &now);
    if (code == win32_success)
        code = plat_files.truncate(f->handle, size);
    if (code == win32_success && os_disk_setting_value(os_disk_optimized_seeks))
        f->position = now;
    else
        f->position = disk_position_unknown;
    f->head.status = os_error_status(code);
    return 0;
}

int disk_flush(fs_open_file* file)
{
    disk_file* f = as_disk(file);
    f->head.status = os_error_status(plat_files.flush(f->handle));
    return 0;
}

// Steps of the open that translate the mode into the system's flags.
uint32_t open_flags(uint32_t mode)
{
    uint32_t access = mode & fs_access;
    uint32_t share = mode & fs_share;
    // Strict locking applies to write-only opens; an open for both reading and writing keeps the
    // sharing it asked for.
    if (access == fs_access_write && os_disk_setting_value(os_disk_strict_file_locking))
        share = fs_share_exclusive;
    uint32_t flags = 0;
    if (access & fs_access_read)
        flags |= plat_open_read;
    if (access & fs_access_write)
        flags |= plat_open_write;
    // Sharing is turned into what others are denied: write-only sharing denies reading, read-only
    // sharing denies writing, and exclusive sets both flags.
    if (share == fs_share_write_only || share == fs_share_exclusive)
        flags |= plat_open_deny_read;
    if (share == fs_share_read_only || share == fs_share_exclusive)
        flags |= plat_open_deny_write;
    // Replace wins when both creation bits are set.
    if (mode & fs_create_replace)
        flags |= plat_open_replace;
    else if (mode & fs_open_or_create)
        flags |= plat_open_create;
    if (mode & fs_write_through)
        flags |= plat_open_write_through;
    return flags;
}

// Opening a directory can fail with the same codes as a real denial, so the path is looked at
// again to tell the two apart. `path` must already have passed through disk_path.
uint32_t refused_status(uint32_t code, const char* path)
{
    if (code == win32_invalid_function || code == win32_invalid_handle || code == win32_invalid_parameter)
        return fs_status_bad_request;
    if (code == win32_path_not_found || code == win32_access_denied || code == win32_invalid_access) {
        plat_file_facts st;
        bool directory = plat_files.stat(path, &st) == win32_success && st.kind == plat_file_directory;
        return directory ? fs_status_is_directory : fs_status_denied;
    }
    return os_error_status(code);
}

} // namespace

void* disk_alloc(uint32_t bytes) { return os_heap_alloc(bytes, disk_heap_key); }
void* disk_realloc(void* block, uint32_t bytes) { return os_heap_realloc(block, bytes, disk_heap_key); }
void disk_free(void* block)
{
    // Null is accepted, so cleanup paths can free blocks that were never allocated.
    if (block)
        os_heap_free(block, disk_heap_key);
}

// When the name does not fit, `out` is left without its NUL and must not be used.
bool disk_path(const char* name, char* out, size_t size)
{
    size_t i = 0;
    for (; name[i]; i++) {
        // Keeps one byte for the NUL: with size 4, "abc" fits and "abcd" fails at index 3.
        if (i + 1 >= size)
            return false;
        char c = name[i];
        // A trail byte can have the value of '\', so the pair is copied unchanged. A lead byte
        // directly before the NUL is treated as a single character, which keeps the loop from
        // stepping over the end.
        if (plat_dbcs_is_lead_byte(uint8_t(c)) && name[i + 1]) {
            if (i + 2 >= size)
                return false;
            out[i] = c;
            out[i + 1] = name[i + 1];
            i++;
            continue;
        }
        out[i] = c == '\\' ? '/' : c;
    }
    out[i] = 0;
    return true;
}

// An empty directory part is the current directory; an existing directory
// is the disk's; a name that cannot be looked at is claimed only as a
// network path (two separators first). A database name ("sql://") is
// never the disk's, so the database bridge behind it gets it.
fs_mount* disk_claim(fs_mount* handle, const char* directory)
{
    auto claimed = [&]() {
        handle->record = &os_disk_record;
        handle->state = nullptr;
        return handle;
    };
    if (!directory || !*directory)
        return claimed();
    if (strncmp(directory, "sql://", 6) == 0)
        return nullptr;
    char name[disk_path_size];
    size_t n = strlen(directory);
    if (n + 2 >= sizeof name)
        return nullptr;
    memcpy(name, directory, n + 1);
    // "C:\" keeps its separator, because "C:" alone would name the drive's current directory
    // rather than its root.
    bool bare_drive = n <= 3 && is_letter(name[0]) && name[1] == ':';
    if (!bare_drive && n > 1 && is_separator(name[n - 1])) {
        // In a double-byte code page the last byte may be a trail byte.
        size_t i = 0;
        // Walks whole characters from the start and lands on n - 1 only if the last byte begins a
        // character. With n = 3 and a lead byte at index 1, i goes 0, 1, 3, so the final byte
        // stays.
        while (i < n - 1)
            i += (plat_dbcs_is_lead_byte(uint8_t(name[i])) && name[i + 1]) ? 2 : 1;
        if (i == n - 1)
            name[--n] = 0;
    }
    if (n == 2 && is_letter(name[0]) && name[1] == ':') {
        name[2] = '.';
        name[3] = 0;
    }
    char path[disk_path_size];
    plat_file_facts st;
    if (!disk_path(name, path, sizeof path))
        return nullptr;
    // A name that exists but is no directory is not claimed, even with two leading separators.
    if (plat_files.stat(path, &st) == win32_success)
        return st.kind == plat_file_directory ? claimed() : nullptr;
    return is_separator(directory[0]) && is_separator(directory[1]) ? claimed() : nullptr;
}

// A claim allocates nothing, so clearing the two fields is the whole release.
int disk_release(fs_mount* handle)
{
    handle->record = nullptr;
    handle->state = nullptr;
    return 0;
}

// No drive exists here: a name ending in ':' has a drive type that is
// unknown, and "/" is the root of the one known file tree.
int disk_stat(fs_mount*, const char* name, fs_info* info)
{
    char path[disk_path_size];
    if (!disk_path(name, path, sizeof path))
        return int(os_error_status(win32_filename_too_long));
    plat_file_facts st;
    uint32_t code = plat_files.stat(path, &st);
    if (code != win32_success)
        return int(os_error_status(code));
    // Tested after the stat, so a missing name reports the system's own error and only an existing
    // one gets this answer.
    size_t n = strlen(name);
    if (n && name[n - 1] == ':')
        return fs_status_not_found;
    fill_info(info, st, false);
    return fs_status_ok;
}

fs_open_file* disk_open(fs_mount* handle, const char* name, uint32_t mode, uint32_t* status)
{
    uint32_t access = mode & fs_access;
    // The sharing and creation bits alone do not make an open: at least one access bit is
    // required.
    if (access == 0) {
        *status = fs_status_bad_request;
        return nullptr;
    }
    // From here on "if possible" is the same as large-file mode, so the size check below does not
    // apply to it.
    if (mode & fs_large_file_if_possible)
        mode |= fs_large_file;
    char path[disk_path_size];
    if (!disk_path(name, path, sizeof path)) {
        *status = os_error_status(win32_filename_too_long);
        return nullptr;
    }
    int fd = -1;
    uint32_t code = plat_files.open(path, open_flags(mode), &fd);
    if (code != win32_success) {
        *status = refused_status(code, path);
        return nullptr;
    }
    plat_file_facts st = {};
    code = plat_files.fstat(fd, &st);
    // The size is known only once the file is open, so a refusal here must also close the
    // descriptor.
    if (code == win32_success && st.kind == plat_file_regular && st.size >= four_gib && !(mode & fs_large_file))
        code = os_error_beyond_4gb;
    // Allocated only on success, so a null `f` stands for either failure and `code` tells which
    // one it was.
    auto* f = code == win32_success ? static_cast<disk_file*>(disk_alloc(sizeof(disk_file))) : nullptr;
    if (!f) {
        plat_files.close(fd);
        *status = code == win32_success ? uint32_t(fs_status_no_memory) : os_error_status(code);
        return nullptr;
    }
    // Leaves the region table null with capacity 0; the first recorded lock allocates it.
    memset(f, 0, sizeof *f);
    f->head.mount = *handle;
    f->mode = mode & fs_large_file;
    f->handle = fd;
    f->file_type = type_of(st.kind);
    f->access = access;
    f->drive_type = disk_drive_fixed;
    // The volume is looked up only under this setting. Without it a remote file counts as fixed
    // and disk_close does not flush it.
    if (os_disk_setting_value(os_disk_sync_network_file_time)) {
        plat_volume v;
        if (plat_files.volume(path, &v) == win32_success && v.remote)
            f->drive_type = disk_drive_remote;
    }
    // Tracking begins with the first successful seek or truncate made while optimized seeks are
    // on.
    f->position = disk_position_unknown;
    // Entry 0 is a valid region, so the zeros from the memset would not mean an empty list.
    f->newest = f->oldest = f->free_head = -1;
    *status = fs_status_ok;
    return &f->head;
}

int disk_close(fs_open_file* file)
{
    disk_file* f = as_disk(file);
    // Must come before the close, since each recorded region is released through the descriptor.
    // Passing true also frees the table.
    disk_regions_release_all(f, true);
    if (f->drive_type == disk_drive_remote)
        plat_files.flush(f->handle);
    plat_files.close(f->handle);
    f->head.mount = {};
    disk_free(f);
    return 0;
}

// The slots are matched by position, so the order here must follow the members of fs_record.
const fs_record os_disk_record = {
    disk_claim, disk_release, disk_claim_next, nullptr,     nullptr,   disk_stat,
    disk_open,  disk_close,   disk_read,       disk_write,  disk_seek, disk_lock,
    disk_unlock, disk_info,   disk_truncate,   disk_flush,  disk_find_first,
    fs_system_file_system | fs_last,
};
