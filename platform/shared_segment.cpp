// Shared segments: the create, open and close protocol of shared_segment.h.
#include "shared_segment.h"
#include "environment.h"
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int open_rounds = 5000;   // about 5 s of 1 ms pauses while a creator works

int lock_first_byte(int fd, short type, bool wait = false)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    return fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
}

void pause_briefly()
{
    timespec ts{0, 1000000L};
    nanosleep(&ts, nullptr);
}

plat_named_result from_open_errno(int e)
{
    if (e == ENOENT)
        return plat_named_not_found;
    if (e == EEXIST)
        return plat_named_taken;
    if (e == ELOOP || e == EACCES || e == EPERM)
        return plat_named_refused;   // a link planted under the name, or another user's segment
    return plat_named_failed;
}

// The segment must be this user's own and private to it, or, when it is
// shared with a group, of that group and closed to others.
plat_named_result check_trusted(const struct stat& st, long group)
{
    if (!S_ISREG(st.st_mode) || (st.st_mode & 007) != 0)
        return plat_named_refused;
    bool own_private = st.st_uid == geteuid() && (st.st_mode & 070) == 0;
    bool of_group = group >= 0 && st.st_gid == gid_t(group);
    return own_private || of_group ? plat_named_ok : plat_named_refused;
}

plat_named_result check_trusted(int fd, long group)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return plat_named_failed;
    return check_trusted(st, group);
}

// The mode again, whatever the umask took from it, and the group it is shared with.
bool set_access(int fd, long group)
{
    if (group >= 0 && fchown(fd, uid_t(-1), gid_t(group)) != 0)
        return false;
    return fchmod(fd, group >= 0 ? 0660 : 0600) == 0;
}

bool still_named(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_nlink > 0;
}

// The size of a segment whose creator is done, or 0 while it is not ready
// to be mapped: removed meanwhile, its creator has not begun yet, or (when
// checked again) no longer trusted.
size_t settled_size(int fd, const plat_segment_expectation& expect)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_nlink == 0 || st.st_size <= 0)
        return 0;
    if (expect.size != 0 && st.st_size != off_t(expect.size))
        return 0;
    if (expect.trust_again && check_trusted(st, expect.group) != plat_named_ok)
        return 0;
    return size_t(st.st_size);
}

void fill_in(plat_segment* out, const char* object_name, int fd, void* view, size_t size)
{
    out->fd = fd;
    out->opener_pid = int(getpid());
    out->view = view;
    out->size = size;
    memcpy(out->object_name, object_name, strlen(object_name) + 1);
}

} // namespace

long plat_segment_share_group(plat_named_share share)
{
    if (share != plat_named_debug_group)
        return plat_segment_owner_only;
    char name[256];
    int32_t n = plat_env_get("TARNRUN_DEBUG_GROUP", 19, nullptr, nullptr, name, sizeof name);
    if (n <= 0)
        return plat_segment_owner_only;
    if (uint32_t(n) >= sizeof name)
        return plat_segment_no_group;
    struct group entry, *found = nullptr;
    char buffer[4096];
    if (getgrnam_r(name, &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return plat_segment_no_group;
    return long(found->gr_gid);
}

plat_named_result plat_segment_create(const char* object_name, size_t size, plat_segment_fill fill,
                                      const void* context, plat_segment* out, long group)
{
    if (strlen(object_name) > plat_segment_name_max)
        return plat_named_bad_name;
    if (group == plat_segment_no_group)
        return plat_named_refused;
    for (int round = 0; round < open_rounds; ++round) {
        int fd = shm_open(object_name, O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
            return from_open_errno(errno);
        if (lock_first_byte(fd, F_WRLCK, true) != 0) {
            close(fd);   // left for the next opener to find stale
            return plat_named_failed;
        }
        if (!still_named(fd)) {   // an opener took it for a leftover before the lock
            close(fd);
            continue;
        }
        void* view = MAP_FAILED;
        if (set_access(fd, group) && ftruncate(fd, off_t(size)) == 0)
            view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (view == MAP_FAILED || (fill && !fill(view, size, context)) || lock_first_byte(fd, F_RDLCK) != 0) {
            if (view != MAP_FAILED)
                munmap(view, size);
            shm_unlink(object_name);   // still ours: we hold the write lock
            close(fd);
            return plat_named_failed;
        }
        fill_in(out, object_name, fd, view, size);
        return plat_named_ok;
    }
    return plat_named_failed;
}

plat_named_result plat_segment_open(const char* object_name, const plat_segment_expectation& expect,
                                    plat_segment* out)
{
    if (strlen(object_name) > plat_segment_name_max)
        return plat_named_bad_name;
    if (expect.group == plat_segment_no_group)
        return plat_named_refused;
    for (int round = 0; round < open_rounds; ++round) {
        int fd = shm_open(object_name, O_RDWR, 0);
        if (fd < 0)
            return from_open_errno(errno);
        if (plat_named_result r = check_trusted(fd, expect.group); r != plat_named_ok) {
            close(fd);
            return r;
        }
        if (lock_first_byte(fd, F_WRLCK) == 0) {
            // Nobody holds it and nobody is making it: left over.
            bool named = still_named(fd);
            if (named)
                shm_unlink(object_name);
            close(fd);
            if (named)
                return plat_named_not_found;
            continue;   // removed by someone else; the name may hold a newer segment
        }
        if (lock_first_byte(fd, F_RDLCK) != 0) {   // a creator is making it
            close(fd);
            pause_briefly();
            continue;
        }
        size_t size = settled_size(fd, expect);
        if (size == 0) {
            close(fd);
            pause_briefly();
            continue;
        }
        void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (view == MAP_FAILED) {
            close(fd);
            return plat_named_failed;
        }
        if (expect.check) {
            plat_segment_verdict v = expect.check(view, size, expect.context);
            if (!v.ready || v.result != plat_named_ok) {
                munmap(view, size);
                close(fd);
                if (v.ready)
                    return v.result;
                pause_briefly();
                continue;
            }
        }
        fill_in(out, object_name, fd, view, size);
        return plat_named_ok;
    }
    return plat_named_failed;
}

void plat_segment_release(const plat_segment& segment, bool may_remove, bool keep_view)
{
    if (!keep_view)
        munmap(segment.view, segment.size);
    // A write lock now means no other handle holds the segment.
    if (may_remove && lock_first_byte(segment.fd, F_WRLCK) == 0 && still_named(segment.fd))
        shm_unlink(segment.object_name);
    if (may_remove && keep_view)
        lock_first_byte(segment.fd, F_UNLCK);   // the view keeps the file open, and with it the lock
    close(segment.fd);
}

void plat_segment_close(const plat_segment& segment, bool keep_view)
{
    // A copy inherited across fork() shares the opener's lock: only the
    // opener decides whether the segment ends.
    plat_segment_release(segment, segment.opener_pid == int(getpid()), keep_view);
}
