// Named objects over POSIX shared memory.
//
// Each object is one small shared segment (shared_segment.h, which gives
// the lifetime rules) holding a header and the event or mutex record. The
// record is made under the creator's write lock; the magic word, set last,
// tells an opener that the object is complete.
#include "named_objects.h"
#include "shared_segment.h"
#include <ctype.h>
#include <linux/futex.h>
#include <new>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr uint32_t block_magic = 0x4A424F54;   // set last by the creator
constexpr int open_rounds = 5000;               // about 5 s of 1 ms pauses while a creator works
constexpr size_t object_name_max = plat_segment_name_max;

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

uint32_t magic_of(const shared_block* b) { return __atomic_load_n(&b->magic, __ATOMIC_ACQUIRE); }

// An opener takes a complete object of the kind it asked for.
plat_segment_verdict check_block(const void* view, size_t, const void* context)
{
    auto* b = static_cast<const shared_block*>(view);
    auto kind = *static_cast<const plat_named_kind*>(context);
    if (magic_of(b) != block_magic)
        return {false, plat_named_failed};   // its creator has not finished it
    if (kind != plat_named_any && b->kind != kind)
        return {true, plat_named_wrong_kind};
    return {true, plat_named_ok};
}

// Opens an existing object and takes its read lock.
plat_named_result attach(const char* object_name, plat_named_kind kind, long group, plat_segment* out)
{
    plat_segment_expectation expect{sizeof(shared_block), false, check_block, &kind, group};
    return plat_segment_open(object_name, expect, out);
}

struct make_params {
    plat_named_kind kind;
    bool manual_reset;
    bool initially_set;
};

bool make_record(void* view, size_t, const void* context)
{
    auto* b = static_cast<shared_block*>(view);
    auto& p = *static_cast<const make_params*>(context);
    b->kind = p.kind;
    if (p.kind == plat_named_event_kind) {
        plat_event_init(&b->event, p.manual_reset, p.initially_set);
        return true;
    }
    return plat_mutex_init(&b->mutex, true);
}

// Creates the object exclusively and takes its read lock.
plat_named_result create_new(const char* object_name, const make_params& p, long group, plat_segment* out)
{
    plat_named_result r = plat_segment_create(object_name, sizeof(shared_block), make_record, &p, out, group);
    if (r == plat_named_ok)
        __atomic_store_n(&static_cast<shared_block*>(out->view)->magic, block_magic, __ATOMIC_RELEASE);
    return r;
}

plat_named_result new_handle(plat_named_kind kind, const plat_segment& segment, plat_named** out);

plat_named_result create(const char* name, const make_params& p, plat_named_disposition how,
                         plat_named** out, bool* created, plat_named_share share)
{
    if (created)
        *created = false;
    long group = plat_segment_share_group(share);
    if (group == plat_segment_no_group)
        return plat_named_refused;
    char object_name[object_name_max + 1];
    if (!out || !plat_named_object_name(name, object_name, sizeof object_name, share))
        return plat_named_bad_name;
    for (int round = 0; round < open_rounds; ++round) {
        plat_segment segment;
        plat_named_result r = create_new(object_name, p, group, &segment);
        if (r == plat_named_ok) {
            if (created)
                *created = true;
            return new_handle(p.kind, segment, out);
        }
        if (r != plat_named_taken || how == plat_named_create_new)
            return r;
        r = attach(object_name, p.kind, group, &segment);
        if (r == plat_named_ok)
            return new_handle(p.kind, segment, out);
        if (r != plat_named_not_found)
            return r;
        // It went away between the two steps: create it again.
    }
    return plat_named_failed;
}

} // namespace

struct plat_named {
    plat_segment segment;
    plat_named_kind kind;
    shared_block* block;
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

plat_named_result new_handle(plat_named_kind kind, const plat_segment& segment, plat_named** out)
{
    auto* b = static_cast<shared_block*>(segment.view);
    auto* o = new (std::nothrow) plat_named;
    if (!o) {
        plat_segment_release(segment, true, owned_in_this_process(b));
        return plat_named_failed;
    }
    o->segment = segment;
    o->kind = kind == plat_named_any ? plat_named_kind(b->kind) : kind;
    o->block = b;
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

bool plat_named_object_name(const char* name, char* out, size_t size, plat_named_share share)
{
    long group = plat_segment_share_group(share);
    if (!name || group == plat_segment_no_group)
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
    // The owner's uid, or "g" and the group id of a shared object.
    char owner[16];
    if (group >= 0)
        snprintf(owner, sizeof owner, "g%lu", static_cast<unsigned long>(group));
    else
        snprintf(owner, sizeof owner, "%u", unsigned(geteuid()));
    int n = scope_word[0] ? snprintf(buf, sizeof buf, "/tarnrun-%s-%s-%c-", owner, scope_word, space)
                          : snprintf(buf, sizeof buf, "/tarnrun-%s-%c-", owner, space);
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

plat_named_result plat_named_mutex_create(const char* name, plat_named_disposition how, plat_named** out, bool* created,
                                          plat_named_share share)
{
    return create(name, {plat_named_mutex_kind, false, false}, how, out, created, share);
}

plat_named_result plat_named_event_create(const char* name, bool manual_reset, bool initially_set,
                                          plat_named_disposition how, plat_named** out, bool* created,
                                          plat_named_share share)
{
    return create(name, {plat_named_event_kind, manual_reset, initially_set}, how, out, created, share);
}

plat_named_result plat_named_open(const char* name, plat_named_kind kind, plat_named** out, plat_named_share share)
{
    long group = plat_segment_share_group(share);
    if (group == plat_segment_no_group)
        return plat_named_refused;
    char object_name[object_name_max + 1];
    if (!out || !plat_named_object_name(name, object_name, sizeof object_name, share))
        return plat_named_bad_name;
    plat_segment segment;
    plat_named_result r = attach(object_name, kind, group, &segment);
    if (r != plat_named_ok)
        return r;
    return new_handle(kind, segment, out);
}

bool plat_named_exists(const char* name, plat_named_kind kind, plat_named_share share)
{
    plat_named* o = nullptr;
    if (plat_named_open(name, kind, &o, share) != plat_named_ok)
        return false;
    plat_named_close(o);
    return true;
}

void plat_named_close(plat_named* object)
{
    if (!object)
        return;
    plat_segment_close(object->segment, owned_in_this_process(object->block));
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
