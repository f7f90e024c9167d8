// Named objects over POSIX shared memory.
//
// Each object is one small shared-memory object holding a header and the
// event or mutex record. Open file description locks on its first byte
// give the lifetime rules:
// - a creator holds a write lock from the exclusive create until the record
//   is made, then turns it into a read lock (atomically);
// - every open handle holds a read lock;
// - whoever gets a write lock knows that nobody else holds or is making the
//   object: an opener then removes it as left over by ended processes, a
//   closer removes it as the last handle.
// A name is only ever removed under a write lock and only while the locked
// object still has its name (st_nlink > 0), so a newer object that took the
// name meanwhile is never removed by mistake.
#include "named_objects.h"
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <new>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr uint32_t block_magic = 0x4A424F54;   // set last by the creator
constexpr int open_rounds = 5000;               // about 5 s of 1 ms pauses while a creator works
constexpr size_t object_name_max = 256;         // "/" and a file name of at most 255 characters

struct shared_block {
    uint32_t magic;
    uint32_t kind;
    uint32_t reserved[2];
    union {
        plat_event event;
        plat_mutex mutex;
    };
};
static_assert(offsetof(shared_block, event) == 16 && offsetof(shared_block, mutex) == 16);
static_assert(sizeof(shared_block) == 40);

char scope_word[17];

int lock_first_byte(int fd, short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &fl);
}

int lock_first_byte_wait(int fd, short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    return fcntl(fd, F_OFD_SETLKW, &fl);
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
        return plat_named_refused;   // a link planted under the name, or another user's object
    return plat_named_failed;
}

// The object must be this user's own and private to it.
plat_named_result check_trusted(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return plat_named_failed;
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
        return plat_named_refused;
    return plat_named_ok;
}

bool still_named(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_nlink > 0;
}

uint32_t magic_of(const shared_block* b) { return __atomic_load_n(&b->magic, __ATOMIC_ACQUIRE); }

// Opens an existing object and takes its read lock.
plat_named_result attach(const char* object_name, plat_named_kind kind, int* out_fd, shared_block** out_block)
{
    for (int round = 0; round < open_rounds; ++round) {
        int fd = shm_open(object_name, O_RDWR, 0);
        if (fd < 0)
            return from_open_errno(errno);
        if (plat_named_result r = check_trusted(fd); r != plat_named_ok) {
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
            continue;   // removed by someone else; the name may hold a newer object
        }
        if (lock_first_byte(fd, F_RDLCK) != 0) {   // a creator is making it
            close(fd);
            pause_briefly();
            continue;
        }
        struct stat st;
        if (fstat(fd, &st) != 0 || st.st_nlink == 0 || st.st_size != off_t(sizeof(shared_block))) {
            close(fd);   // removed meanwhile, or its creator has not begun yet
            pause_briefly();
            continue;
        }
        void* view = mmap(nullptr, sizeof(shared_block), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (view == MAP_FAILED) {
            close(fd);
            return plat_named_failed;
        }
        auto* b = static_cast<shared_block*>(view);
        if (magic_of(b) != block_magic) {
            munmap(view, sizeof(shared_block));
            close(fd);
            pause_briefly();
            continue;
        }
        if (kind != plat_named_any && b->kind != kind) {
            munmap(view, sizeof(shared_block));
            close(fd);
            return plat_named_wrong_kind;
        }
        *out_fd = fd;
        *out_block = b;
        return plat_named_ok;
    }
    return plat_named_failed;
}

struct make_params {
    plat_named_kind kind;
    bool manual_reset;
    bool initially_set;
};

bool make_record(shared_block* b, const make_params& p)
{
    b->kind = p.kind;
    if (p.kind == plat_named_event_kind) {
        plat_event_init(&b->event, p.manual_reset, p.initially_set);
        return true;
    }
    return plat_mutex_init(&b->mutex, true);
}

// Creates the object exclusively and takes its read lock.
plat_named_result create_new(const char* object_name, const make_params& p, int* out_fd, shared_block** out_block)
{
    for (int round = 0; round < open_rounds; ++round) {
        int fd = shm_open(object_name, O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
            return from_open_errno(errno);
        if (lock_first_byte_wait(fd, F_WRLCK) != 0) {
            close(fd);   // left for the next opener to find stale
            return plat_named_failed;
        }
        if (!still_named(fd)) {   // an opener took it for a leftover before the lock
            close(fd);
            continue;
        }
        void* view = MAP_FAILED;
        if (fchmod(fd, 0600) == 0 && ftruncate(fd, off_t(sizeof(shared_block))) == 0)
            view = mmap(nullptr, sizeof(shared_block), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        auto* b = static_cast<shared_block*>(view);
        if (view == MAP_FAILED || !make_record(b, p) || lock_first_byte(fd, F_RDLCK) != 0) {
            if (view != MAP_FAILED)
                munmap(view, sizeof(shared_block));
            shm_unlink(object_name);   // still ours: we hold the write lock
            close(fd);
            return plat_named_failed;
        }
        __atomic_store_n(&b->magic, block_magic, __ATOMIC_RELEASE);
        *out_fd = fd;
        *out_block = b;
        return plat_named_ok;
    }
    return plat_named_failed;
}

plat_named_result new_handle(const char* object_name, plat_named_kind kind, int fd, shared_block* b, plat_named** out);

plat_named_result create(const char* name, const make_params& p, plat_named_disposition how,
                         plat_named** out, bool* created)
{
    if (created)
        *created = false;
    char object_name[object_name_max + 1];
    if (!out || !plat_named_object_name(name, object_name, sizeof object_name))
        return plat_named_bad_name;
    for (int round = 0; round < open_rounds; ++round) {
        int fd = -1;
        shared_block* b = nullptr;
        plat_named_result r = create_new(object_name, p, &fd, &b);
        if (r == plat_named_ok) {
            if (created)
                *created = true;
            return new_handle(object_name, p.kind, fd, b, out);
        }
        if (r != plat_named_taken || how == plat_named_create_new)
            return r;
        r = attach(object_name, p.kind, &fd, &b);
        if (r == plat_named_ok)
            return new_handle(object_name, p.kind, fd, b, out);
        if (r != plat_named_not_found)
            return r;
        // It went away between the two steps: create it again.
    }
    return plat_named_failed;
}

} // namespace

struct plat_named {
    int fd;
    int opener_pid;
    plat_named_kind kind;
    shared_block* block;
    char object_name[object_name_max + 1];
};

namespace {

// A robust mutex owned by a thread of this process is on that thread's
// robust list, which the kernel walks when the thread ends: its page must
// stay mapped, or the kernel would write into whatever is mapped there
// later. (It is then abandoned for the object's other holders.)
bool owned_in_this_process(const shared_block* b)
{
    if (b->kind != plat_named_mutex_kind)
        return false;
    uint32_t word = uint32_t(__atomic_load_n(&b->mutex.mutex.__data.__lock, __ATOMIC_ACQUIRE));
    uint32_t tid = word & FUTEX_TID_MASK;
    return tid != 0 && syscall(SYS_tgkill, getpid(), pid_t(tid), 0) == 0;
}

void release(int fd, shared_block* b, const char* object_name, bool may_remove)
{
    bool keep_view = owned_in_this_process(b);
    if (!keep_view)
        munmap(b, sizeof(shared_block));
    // A write lock now means no other handle holds the object.
    if (may_remove && lock_first_byte(fd, F_WRLCK) == 0 && still_named(fd))
        shm_unlink(object_name);
    if (may_remove && keep_view)
        lock_first_byte(fd, F_UNLCK);   // the view keeps the file open, and with it the lock
    close(fd);
}

plat_named_result new_handle(const char* object_name, plat_named_kind kind, int fd, shared_block* b, plat_named** out)
{
    auto* o = new (std::nothrow) plat_named;
    if (!o) {
        release(fd, b, object_name, true);
        return plat_named_failed;
    }
    o->fd = fd;
    o->opener_pid = int(getpid());
    o->kind = kind == plat_named_any ? plat_named_kind(b->kind) : kind;
    o->block = b;
    memcpy(o->object_name, object_name, strlen(object_name) + 1);
    *out = o;
    return plat_named_ok;
}

} // namespace

bool plat_named_set_scope(const char* scope)
{
    size_t n = scope ? strlen(scope) : 0;
    if (n >= sizeof scope_word)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (!isalnum(static_cast<unsigned char>(scope[i])))
            return false;
    memcpy(scope_word, scope ? scope : "", n + 1);
    return true;
}

bool plat_named_object_name(const char* name, char* out, size_t size)
{
    if (!name)
        return false;
    char space = 'l';
    const char* rest = name;
    if (strncasecmp(name, "Global\\", 7) == 0) {
        space = 'g';
        rest = name + 7;
    } else if (strncasecmp(name, "Local\\", 6) == 0) {
        rest = name + 6;
    }
    if (*rest == '\0' || strstr(rest, ".."))
        return false;
    char buf[object_name_max + 1];
    int n = scope_word[0] ? snprintf(buf, sizeof buf, "/tarnrun-%u-%s-%c-", unsigned(geteuid()), scope_word, space)
                          : snprintf(buf, sizeof buf, "/tarnrun-%u-%c-", unsigned(geteuid()), space);
    size_t len = size_t(n);
    for (const char* p = rest; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F || c == '/')
            return false;
        const char* escape = c == '\\' ? "%5C" : c == '%' ? "%25" : nullptr;
        size_t add = escape ? 3 : 1;
        if (len + add > object_name_max)
            return false;
        if (escape)
            memcpy(buf + len, escape, 3);
        else
            buf[len] = char(c);
        len += add;
    }
    if (len + 1 > size)
        return false;
    memcpy(out, buf, len);
    out[len] = '\0';
    return true;
}

plat_named_result plat_named_mutex_create(const char* name, plat_named_disposition how, plat_named** out, bool* created)
{
    return create(name, {plat_named_mutex_kind, false, false}, how, out, created);
}

plat_named_result plat_named_event_create(const char* name, bool manual_reset, bool initially_set,
                                          plat_named_disposition how, plat_named** out, bool* created)
{
    return create(name, {plat_named_event_kind, manual_reset, initially_set}, how, out, created);
}

plat_named_result plat_named_open(const char* name, plat_named_kind kind, plat_named** out)
{
    char object_name[object_name_max + 1];
    if (!out || !plat_named_object_name(name, object_name, sizeof object_name))
        return plat_named_bad_name;
    int fd = -1;
    shared_block* b = nullptr;
    plat_named_result r = attach(object_name, kind, &fd, &b);
    if (r != plat_named_ok)
        return r;
    return new_handle(object_name, kind, fd, b, out);
}

bool plat_named_exists(const char* name, plat_named_kind kind)
{
    plat_named* o = nullptr;
    if (plat_named_open(name, kind, &o) != plat_named_ok)
        return false;
    plat_named_close(o);
    return true;
}

void plat_named_close(plat_named* object)
{
    if (!object)
        return;
    // A copy inherited across fork() shares the opener's lock: only the
    // opener decides whether the object ends.
    release(object->fd, object->block, object->object_name, object->opener_pid == int(getpid()));
    delete object;
}

plat_named_kind plat_named_kind_of(const plat_named* object) { return object->kind; }

plat_event* plat_named_event_of(plat_named* object)
{
    return object && object->kind == plat_named_event_kind ? &object->block->event : nullptr;
}

plat_mutex* plat_named_mutex_of(plat_named* object)
{
    return object && object->kind == plat_named_mutex_kind ? &object->block->mutex : nullptr;
}

bool plat_named_event_set(plat_named* object)
{
    plat_event* e = plat_named_event_of(object);
    if (!e)
        return false;
    plat_event_set(e);
    return true;
}
