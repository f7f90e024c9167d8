// Named segments over POSIX shared memory, with the lifetime rules of the
// named objects: open file description locks on the first byte.
// - The creator holds a write lock from the exclusive create until the
//   segment has its size, then turns it into a read lock.
// - Every open handle holds a read lock.
// - Whoever gets the write lock knows that nobody holds or is making the
//   segment: an opener removes it as left over, a closer as the last one.
// A name is removed only under the write lock and only while the locked
// segment still has it, so a newer segment under the name is never removed.
#include "named_mapping.h"
#include <errno.h>
#include <fcntl.h>
#include <new>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr size_t object_name_max = 256;
constexpr int open_rounds = 5000;   // about 5 s of 1 ms pauses while a creator works

int lock_first_byte(int fd, short type, bool wait)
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

bool still_named(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_nlink > 0;
}

plat_named_result from_open_errno(int e)
{
    if (e == ENOENT)
        return plat_named_not_found;
    if (e == EEXIST)
        return plat_named_taken;
    if (e == ELOOP || e == EACCES || e == EPERM)
        return plat_named_refused;
    return plat_named_failed;
}

plat_named_result check_trusted(int fd, off_t* size)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return plat_named_failed;
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
        return plat_named_refused;
    *size = st.st_size;
    return plat_named_ok;
}

} // namespace

struct plat_mapping {
    int fd;
    int opener_pid;
    void* view;
    size_t size;
    char object_name[object_name_max + 1];
};

namespace {

plat_named_result new_handle(const char* object_name, int fd, void* view, size_t size, plat_mapping** out)
{
    auto* m = new (std::nothrow) plat_mapping;
    if (!m) {
        munmap(view, size);
        close(fd);
        return plat_named_failed;
    }
    m->fd = fd;
    m->opener_pid = int(getpid());
    m->view = view;
    m->size = size;
    memcpy(m->object_name, object_name, strlen(object_name) + 1);
    *out = m;
    return plat_named_ok;
}

} // namespace

bool plat_named_mapping_object_name(const char* name, char* out, size_t size)
{
    char base[object_name_max + 1], probe[object_name_max + 1];
    if (!plat_named_object_name(name, base, sizeof base) || !plat_named_object_name("Local\\x", probe, sizeof probe))
        return false;
    size_t prefix = strlen(probe) - 3;   // "/tarnrun-<uid>-[<scope>-]" before "l-x"
    size_t n = strlen(base);
    if (n + 1 > object_name_max || n + 2 > size)
        return false;
    memcpy(out, base, prefix);
    out[prefix] = 'm';
    memcpy(out + prefix + 1, base + prefix, n - prefix + 1);
    return true;
}

plat_named_result plat_named_mapping_create(const char* name, size_t size, plat_mapping** out)
{
    char object_name[object_name_max + 1];
    if (!out || size == 0 || !plat_named_mapping_object_name(name, object_name, sizeof object_name))
        return plat_named_bad_name;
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
        if (fchmod(fd, 0600) == 0 && ftruncate(fd, off_t(size)) == 0)
            view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (view == MAP_FAILED || lock_first_byte(fd, F_RDLCK, false) != 0) {
            if (view != MAP_FAILED)
                munmap(view, size);
            shm_unlink(object_name);   // still ours: the write lock is held
            close(fd);
            return plat_named_failed;
        }
        return new_handle(object_name, fd, view, size, out);
    }
    return plat_named_failed;
}

plat_named_result plat_named_mapping_open(const char* name, plat_mapping** out)
{
    char object_name[object_name_max + 1];
    if (!out || !plat_named_mapping_object_name(name, object_name, sizeof object_name))
        return plat_named_bad_name;
    for (int round = 0; round < open_rounds; ++round) {
        int fd = shm_open(object_name, O_RDWR, 0);
        if (fd < 0)
            return from_open_errno(errno);
        off_t size = 0;
        if (plat_named_result r = check_trusted(fd, &size); r != plat_named_ok) {
            close(fd);
            return r;
        }
        if (lock_first_byte(fd, F_WRLCK, false) == 0) {
            // Nobody holds it and nobody is making it: left over.
            bool named = still_named(fd);
            if (named)
                shm_unlink(object_name);
            close(fd);
            if (named)
                return plat_named_not_found;
            continue;
        }
        if (lock_first_byte(fd, F_RDLCK, false) != 0) {   // its creator is still at work
            close(fd);
            pause_briefly();
            continue;
        }
        if (check_trusted(fd, &size) != plat_named_ok || size <= 0 || !still_named(fd)) {
            close(fd);
            pause_briefly();
            continue;
        }
        void* view = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (view == MAP_FAILED) {
            close(fd);
            return plat_named_failed;
        }
        return new_handle(object_name, fd, view, size_t(size), out);
    }
    return plat_named_failed;
}

void plat_named_mapping_close(plat_mapping* mapping)
{
    if (!mapping)
        return;
    munmap(mapping->view, mapping->size);
    // Only the opener decides whether the segment ends: a child's inherited
    // descriptor shares the opener's lock.
    if (mapping->opener_pid == int(getpid()) && lock_first_byte(mapping->fd, F_WRLCK, false) == 0 &&
        still_named(mapping->fd))
        shm_unlink(mapping->object_name);
    close(mapping->fd);
    delete mapping;
}

void* plat_named_mapping_address(const plat_mapping* mapping) { return mapping->view; }
size_t plat_named_mapping_size(const plat_mapping* mapping) { return mapping->size; }
