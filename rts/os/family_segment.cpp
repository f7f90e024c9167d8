// The family segment over the platform's named mapping and named mutex.
// Both are this user's own: created exclusively and owner-only, and an
// existing one is used only when it is owned by this user and closed to
// group and others.
#include "os/family_segment.h"
#include "platform/fork_hooks.h"
#include "platform/lock.h"
#include "platform/named_mapping.h"
#include "platform/named_objects.h"
#include "platform/process.h"
#include <stdio.h>

uint32_t (*os_family_owner_hook)();

namespace {

plat_lock segment_lock = PLAT_LOCK_INIT;
plat_mapping* mapping;
plat_named* mutex;
uint32_t owner_pid;   // the process that opened them; a fork child starts afresh

struct held {
    held() { plat_lock_enter(&segment_lock); }
    ~held() { plat_lock_leave(&segment_lock); }
};

// Held while waiting on the segment's mutex, which another process may
// hold: a fork does not wait for it, and the child makes it new.
__attribute__((constructor)) void renew_after_fork() { plat_fork_renew(&segment_lock); }

// The system's names with "/" written as the named objects' separator.
void object_name(char* out, size_t size, const char* format, uint32_t family)
{
    snprintf(out, size, format, static_cast<unsigned>(family));
    for (char* p = out; *p; ++p)
        if (*p == '/')
            *p = '\\';
}

void forget()
{
    plat_named_mapping_close(mapping);
    plat_named_close(mutex);
    mapping = nullptr;
    mutex = nullptr;
    owner_pid = 0;
}

bool wait_for(plat_named* m)
{
    plat_sync_result r = plat_mutex_wait(plat_named_mutex_of(m), -1);
    return r == plat_sync_ok || r == plat_sync_abandoned;
}

int fail(uint32_t* status)
{
    *status = os_shm_failed;
    return 1;
}

} // namespace

int os_shm_open(uint32_t* status, uint32_t size)
{
    if (!status)
        return 1;
    held lock;
    uint32_t me = plat_process_id();
    if (mapping && owner_pid == me) {
        *status = os_shm_opened;
        return 0;
    }
    if (owner_pid != me)
        forget();   // inherited across fork(): this process needs handles of its own
    uint32_t family = os_family_owner_hook ? os_family_owner_hook() : me;
    char mutex_name[64], mapping_name[64];
    object_name(mutex_name, sizeof mutex_name, "/SEM32/KQSHM/%08X", family);
    object_name(mapping_name, sizeof mapping_name, "/SHAREMEM/KQSHM/%08X", family);

    plat_named* m = nullptr;
    if (plat_named_mutex_create(mutex_name, plat_named_create_or_open, &m, nullptr) != plat_named_ok)
        return fail(status);
    if (!wait_for(m)) {
        plat_named_close(m);
        return fail(status);
    }
    // Under the mutex: open the segment, or make it when there is none. The
    // open removes one that its holders left behind, and refuses one that is
    // not this user's own and private.
    plat_mapping* segment = nullptr;
    uint32_t how = os_shm_opened;
    plat_named_result r = plat_named_mapping_open(mapping_name, &segment);
    if (r == plat_named_not_found) {
        how = os_shm_created;
        r = plat_named_mapping_create(mapping_name, size, &segment);
    }
    plat_mutex_release(plat_named_mutex_of(m));
    if (r != plat_named_ok) {
        plat_named_close(m);
        return fail(status);
    }
    mapping = segment;
    mutex = m;
    owner_pid = me;
    *status = how;
    return 0;
}

int os_shm_lock(int flag)
{
    plat_named* m;
    {
        held lock;
        m = owner_pid == plat_process_id() ? mutex : nullptr;
    }
    if (!m)
        return 1;
    if (flag)
        return wait_for(m) ? 0 : 1;
    return plat_mutex_release(plat_named_mutex_of(m)) ? 0 : 1;
}

void* os_shm_address(uint32_t* size)
{
    held lock;
    bool mine = mapping && owner_pid == plat_process_id();
    if (size)
        *size = mine ? uint32_t(plat_named_mapping_size(mapping)) : 0;
    return mine ? plat_named_mapping_address(mapping) : nullptr;
}

void os_shm_close()
{
    held lock;
    forget();
}
