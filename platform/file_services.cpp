// The disk's system services over Linux files, open-file-description locks,
// statx, statfs and directory streams.
#include "platform/file_services.h"
#include "platform/pipe_signal.h"
#include "platform/sleep.h"
#include "platform/win32_errors.h"
#include "platform/file_times.h"
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

namespace {

// errno must still be that of the failed call, so callers take the code before they close
// anything.
uint32_t fail(const char* path = nullptr) { return plat_win32_from_errno_at(errno, path); }

// One byte-range request on the open file description; -1 with errno.
int ofd_lock(int fd, int command, short type, uint64_t offset, uint64_t length)
{
    // Open-file-description requests require l_pid to be 0, which the empty initialiser provides.
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(offset);
    fl.l_len = off_t(length);
    int r;
    do
        r = fcntl(fd, command, &fl);
    while (r != 0 && errno == EINTR);
    // F_OFD_GETLK takes no lock. It sets l_type to F_UNLCK when the range is free and otherwise
    // describes a lock in the way, so the answer is 0 for free and 1 for held.
    if (r == 0 && command == F_OFD_GETLK)
        return fl.l_type == F_UNLCK ? 0 : 1;
    return r;
}

// Whether another open file description holds a lock on the byte.
bool held_elsewhere(int fd, uint64_t offset) { return ofd_lock(fd, F_OFD_GETLK, F_WRLCK, offset, 1) == 1; }

// Only the first `takes` and `probes` elements are set. Each of the four flags adds one of each,
// so four slots suffice.
struct share_marks {
    uint64_t take[4];
    uint64_t probe[4];
    int takes = 0, probes = 0;
};

// The markers an open takes, and those of other opens that refuse it.
share_marks marks_for(uint32_t flags)
{
    // Accesses are probed against denials and denials against accesses. An open that reads and
    // denies writing takes read and deny_write, and probes deny_read and write; a later writer
    // probes deny_write and is refused.
    share_marks m;
    if (flags & plat_open_read) {
        m.take[m.takes++] = plat_share_read;
        m.probe[m.probes++] = plat_share_deny_read;
    }
    if (flags & plat_open_write) {
        m.take[m.takes++] = plat_share_write;
        m.probe[m.probes++] = plat_share_deny_write;
    }
    if (flags & plat_open_deny_read) {
        m.take[m.takes++] = plat_share_deny_read;
        m.probe[m.probes++] = plat_share_read;
    }
    if (flags & plat_open_deny_write) {
        m.take[m.takes++] = plat_share_deny_write;
        m.probe[m.probes++] = plat_share_write;
    }
    return m;
}

// Takes the open's markers and probes the conflicting ones under the
// guard. A descriptor that cannot read cannot hold shared locks, and a file
// system without locks enforces nothing: both are admitted. Answers 32 on
// a conflict (the markers then go with the descriptor).
uint32_t share_check(int fd, uint32_t flags, bool readable, bool writable)
{
    if (!readable)
        return win32_success;
    // A write lock needs a descriptor open for writing, so a read-only open takes the guard
    // shared. Two such opens can be inside together, and then only the order below, take before
    // probe, keeps conflicting ones from both being admitted.
    short guard_type = writable ? F_WRLCK : F_RDLCK;
    if (ofd_lock(fd, F_OFD_SETLKW, guard_type, plat_share_guard, 1) != 0)
        return win32_success;
    share_marks m = marks_for(flags);
    bool refused = false;
    for (int i = 0; i < m.takes; i++)
        ofd_lock(fd, F_OFD_SETLK, F_RDLCK, m.take[i], 1);
    // The markers are shared locks, so several opens can hold the same one. The probe asks about a
    // write lock, which any of them blocks; locks of this same open file description do not count.
    for (int i = 0; i < m.probes && !refused; i++)
        refused = held_elsewhere(fd, m.probe[i]);
    // Only the guard is released. The markers stay until the open file description itself is
    // closed, so they last as long as the open they stand for.
    ofd_lock(fd, F_OFD_SETLK, F_UNLCK, plat_share_guard, 1);
    return refused ? win32_sharing_violation : win32_success;
}

uint32_t kind_of(mode_t mode)
{
    if (S_ISREG(mode))
        return plat_file_regular;
    if (S_ISDIR(mode))
        return plat_file_directory;
    if (S_ISCHR(mode))
        return plat_file_character;
    if (S_ISFIFO(mode))
        return plat_file_fifo;
    if (S_ISSOCK(mode))
        return plat_file_socket;
    return plat_file_other;
}

uint64_t time_of(const struct statx_timestamp& t) { return plat_filetime_from_unix(t.tv_sec, t.tv_nsec); }

void fill_status(const struct statx& sx, plat_file_facts* out)
{
    out->kind = kind_of(sx.stx_mode);
    out->mode = sx.stx_mode & 07777;
    out->size = sx.stx_size;
    out->write_time = time_of(sx.stx_mtime);
    out->access_time = time_of(sx.stx_atime);
    // stx_mask tells which fields the file system really supplied; stx_btime holds no usable time
    // without its bit.
    out->creation_time = time_of((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime);
}

uint32_t status_at(int dir_fd, const char* path, int flags, plat_file_facts* out)
{
    struct statx sx;
    // The path is passed to the error mapping only when it is resolved from the current directory;
    // a name relative to dir_fd could mean a different file there.
    if (statx(dir_fd, path, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return fail(dir_fd == AT_FDCWD ? path : nullptr);
    fill_status(sx, out);
    return win32_success;
}

uint32_t sys_open(const char* path, uint32_t flags, int* fd)
{
    *fd = -1;
    uint32_t access = flags & (plat_open_read | plat_open_write);
    if (!access || !path)
        return win32_invalid_parameter;
    int base = O_CLOEXEC | O_NOCTTY;
    if (flags & (plat_open_create | plat_open_replace))
        base |= O_CREAT;
    if (flags & plat_open_create_new)
        base |= O_CREAT | O_EXCL | O_NOFOLLOW;
    mode_t permissions = (flags & plat_open_create_new) ? 0600 : 0666;
    if (flags & plat_open_write_through)
        base |= O_DSYNC;
    // A write-only open of a regular file reads too where it may, so that
    // it can hold its share markers (the layer above refuses its reads).
    // Anything else keeps its access: a pipe opened both ways would be its
    // own reader.
    int mode = access == plat_open_read ? O_RDONLY : access == plat_open_write ? O_WRONLY : O_RDWR;
    struct stat before;
    // A path that stat cannot find is treated like a regular file, since this open may be about to
    // create it.
    if (mode == O_WRONLY && (stat(path, &before) != 0 || S_ISREG(before.st_mode)))
        mode = O_RDWR;
    int f = open(path, base | mode, permissions);
    // EACCES may mean only that reading is not permitted, as for a file of mode 0200, so the open
    // is tried again with the access asked for. share_check then sees an unreadable descriptor and
    // admits it without markers.
    if (f < 0 && errno == EACCES && mode == O_RDWR && access == plat_open_write) {
        mode = O_WRONLY;
        f = open(path, base | mode, permissions);
    }
    if (f < 0)
        return fail(path);
    struct stat st;
    if (fstat(f, &st) != 0) {
        uint32_t code = fail();
        close(f);
        return code;
    }
    // Linux lets a directory be opened read-only, so it has to be refused here.
    if (S_ISDIR(st.st_mode)) {
        close(f);
        return win32_access_denied;
    }
    // Pipes and devices skip both the share check and the emptying.
    if (S_ISREG(st.st_mode)) {
        uint32_t code = share_check(f, flags, mode != O_WRONLY, mode != O_RDONLY);
        // A replacing open empties the file only once it is admitted.
        if (code == win32_success && (flags & plat_open_replace) && ftruncate(f, 0) != 0)
            code = fail();
        // Closing also drops the markers just taken, so a refused open does not block later ones;
        // *fd is still -1.
        if (code != win32_success) {
            close(f);
            return code;
        }
    }
    *fd = f;
    return win32_success;
}

uint32_t sys_close(int fd) { return close(fd) == 0 ? win32_success : fail(); }

// Makes one read, repeated only when a signal interrupts it. Fewer bytes than asked is a success,
// and at the end of a file the answer is success with *done 0.
uint32_t sys_read(int fd, void* buffer, uint32_t count, uint32_t* done)
{
    ssize_t n;
    do
        n = read(fd, buffer, count);
    while (n < 0 && errno == EINTR);
    *done = n > 0 ? uint32_t(n) : 0;
    return n < 0 ? fail() : win32_success;
}

// A partial write is a success too, so the caller has to compare *done with count.
uint32_t plain_write(int fd, const void* buffer, uint32_t count, uint32_t* done)
{
    ssize_t n;
    do
        n = write(fd, buffer, count);
    while (n < 0 && errno == EINTR);
    *done = n > 0 ? uint32_t(n) : 0;
    return n < 0 ? fail() : win32_success;
}

// A pipe without a reader answers the error, not the signal.
uint32_t sys_write(int fd, const void* buffer, uint32_t count, uint32_t* done, bool pipe)
{
    if (!pipe)
        return plain_write(fd, buffer, count, done);
    // The guard object must exist before the write, because the signal is raised during it.
    // pipe_broke is called only when the write found no reader, the case that leaves a signal to
    // consume.
    plat_pipe_signal_held held;
    uint32_t code = plain_write(fd, buffer, count, done);
    if (code == win32_broken_pipe)
        held.pipe_broke();
    return code;
}

uint32_t sys_seek(int fd, int64_t offset, int method, uint64_t* position)
{
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (method < 0 || method > 2)
        return win32_invalid_parameter;
    off_t r = lseek(fd, off_t(offset), whence[method]);
    if (r < 0)
        return fail();
    if (position)
        *position = uint64_t(r);
    return win32_success;
}

uint32_t sys_lock(int fd, uint64_t offset, uint64_t length, uint32_t request)
{
    // The last byte, offset + length - 1, may not pass plat_lock_top; subtracting avoids a sum
    // that could wrap. At offset plat_lock_top, length 1 passes (0 > 0 is false) and length 2 is
    // refused (1 > 0).
    if (length == 0 || offset > plat_lock_top || length - 1 > plat_lock_top - offset)
        return win32_invalid_parameter;
    int r;
    if (request & plat_lock_release) {
        r = ofd_lock(fd, F_OFD_SETLK, F_UNLCK, offset, length);
    } else {
        int flags = fcntl(fd, F_GETFL);
        if (flags < 0)
            return fail();
        // The lock type follows how the descriptor was really opened, as a write lock on a
        // read-only descriptor would fail with EBADF.
        short type = (flags & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
        r = ofd_lock(fd, (request & plat_lock_wait) ? F_OFD_SETLKW : F_OFD_SETLK, type, offset, length);
    }
    if (r == 0)
        return win32_success;
    // A conflicting lock may be reported as either EAGAIN or EACCES; both mean that another open
    // holds the range.
    return (errno == EAGAIN || errno == EACCES) ? win32_lock_violation : fail();
}

uint32_t sys_truncate(int fd, uint64_t size) { return ftruncate(fd, off_t(size)) == 0 ? win32_success : fail(); }
uint32_t sys_flush(int fd) { return fsync(fd) == 0 ? win32_success : fail(); }
uint32_t sys_stat(const char* path, plat_file_facts* out) { return status_at(AT_FDCWD, path, 0, out); }
// With AT_EMPTY_PATH and an empty path, statx describes the descriptor itself.
uint32_t sys_fstat(int fd, plat_file_facts* out) { return status_at(fd, "", AT_EMPTY_PATH, out); }

// File systems reached over a network.
bool remote_type(long type)
{
    static const unsigned long remote[] = {
        0x6969,       // NFS
        0x517B,       // SMB
        0xFF534D42,   // CIFS
        0xFE534D42,   // SMB2
        0x73757245,   // Coda
        0x5346414F,   // AFS
        0x01021997,   // 9P
        0x00C36400,   // Ceph
        0x47504653,   // GPFS
    };
    // Only the low 32 bits are compared, so a value with its top bit set, such as 0xFF534D42,
    // matches even if f_type carries it sign-extended.
    for (unsigned long r : remote)
        if ((unsigned long)(uint32_t(type)) == r)
            return true;
    return false;
}

uint32_t sys_volume(const char* path, plat_volume* out)
{
    struct statfs fs;
    if (statfs(path && *path ? path : ".", &fs) != 0)
        return fail(path);
    // The output is written only after statfs succeeds; on a failure the caller's values stay as
    // they were.
    out->remote = remote_type(long(fs.f_type)) ? 1 : 0;
    out->block_size = uint32_t(fs.f_bsize);
    out->total_blocks = uint64_t(fs.f_blocks);
    out->free_blocks = uint64_t(fs.f_bavail);
    return win32_success;
}

bool sys_is_console(int fd) { return isatty(fd) == 1; }

// The state behind a search handle: allocated by sys_find_first, advanced by next_match and freed
// by sys_find_close. It keeps its own copy of the pattern, so the caller's string need not outlive
// the first call.
struct dir_search {
    DIR* dir;
    char pattern[256];
};

// The next entry that matches; 18 at the end.
uint32_t next_match(dir_search* s, plat_dir_entry* entry)
{
    for (;;) {
        // readdir answers null both at the end and on an error, and leaves errno alone at the end.
        // Clearing it before each call is what tells the two apart.
        errno = 0;
        struct dirent* d = readdir(s->dir);
        if (!d)
            return errno ? fail() : win32_no_more_files;
        if (!plat_name_matches(s->pattern, d->d_name))
            continue;
        size_t n = strlen(d->d_name);
        if (n >= sizeof entry->name)
            continue;
        memcpy(entry->name, d->d_name, n + 1);
        // The status is looked up relative to the open directory, so a change of the current
        // directory between calls does no harm.
        int dfd = dirfd(s->dir);
        // A dangling link is reported as the link itself.
        if (status_at(dfd, d->d_name, 0, &entry->status) != win32_success &&
            status_at(dfd, d->d_name, AT_SYMLINK_NOFOLLOW, &entry->status) != win32_success)
            continue;   // gone since it was listed
        return win32_success;
    }
}

uint32_t sys_find_first(const char* directory, const char* pattern, void** search, plat_dir_entry* entry)
{
    *search = nullptr;
    // The bound leaves room for the NUL, so the strcpy below fits: 255 characters are accepted,
    // 256 refused.
    if (!pattern || strlen(pattern) >= sizeof(dir_search::pattern))
        return win32_invalid_parameter;
    DIR* dir = opendir(directory && *directory ? directory : ".");
    if (!dir)
        return errno == ENOENT ? win32_path_not_found : fail();
    auto* s = static_cast<dir_search*>(malloc(sizeof(dir_search)));
    if (!s) {
        closedir(dir);
        return win32_not_enough_memory;
    }
    s->dir = dir;
    strcpy(s->pattern, pattern);
    // The first match is part of opening the search. When there is none, everything is released
    // and *search stays null, so only a successful search has to be closed.
    uint32_t code = next_match(s, entry);
    if (code != win32_success) {
        closedir(dir);
        free(s);
        return code;
    }
    *search = s;
    return win32_success;
}

uint32_t sys_find_next(void* search, plat_dir_entry* entry)
{
    return search ? next_match(static_cast<dir_search*>(search), entry) : win32_invalid_handle;
}

// Frees the state whatever closedir answers, so the handle must not be used again even after an
// error.
uint32_t sys_find_close(void* search)
{
    if (!search)
        return win32_invalid_handle;
    auto* s = static_cast<dir_search*>(search);
    int r = closedir(s->dir);
    free(s);
    return r == 0 ? win32_success : fail();
}

} // namespace

// Matches greedily and, on a mismatch, goes back to the last '*' and lets it cover one more
// character. For "*.txt" and "a.b.txt", the first "." fails at "b", the star then grows to "a.b",
// and ".txt" matches the rest. Earlier stars need no second try, because the latest one can absorb
// whatever they could.
bool plat_name_matches(const char* pattern, const char* name)
{
    // Without this case a name with no dot, such as "README", would not match "*.*".
    if (strcmp(pattern, "*.*") == 0)
        return true;
    const char* star = nullptr;   // the last '*' seen, and where its run began in the name
    const char* resume = nullptr;
    while (*name) {
        // The wildcard is tested before the literal comparison, so a '*' in the name itself is not
        // paired off against it.
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern && (*pattern == '?' || *pattern == *name)) {
            pattern++;
            name++;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, and stars left over may match nothing: "a*" accepts "a", while "a?"
    // does not.
    while (*pattern == '*')
        pattern++;
    return *pattern == 0;
}

// Both tables are constant-initialised, so the disk works whatever order
// the library's constructors run in.
#define SYSTEM_FILE_SERVICES                                                                                  \
    {                                                                                                         \
        sys_open, sys_close, sys_read, sys_write, sys_seek, sys_lock, sys_truncate, sys_flush, sys_stat,     \
            sys_fstat, sys_volume, sys_is_console, sys_find_first, sys_find_next, sys_find_close, plat_sleep_ms \
    }
const plat_file_services plat_files_system = SYSTEM_FILE_SERVICES;
// The initialiser is expanded again because copying plat_files_system would not be a constant
// expression, and the copy could then wait for a constructor to run.
plat_file_services plat_files = SYSTEM_FILE_SERVICES;
