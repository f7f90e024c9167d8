// A record is linked or unlinked only under the registry's lock, and is
// found only by walking the list from its head.
#include "kernel/condvar_registry.h"
#include "kernel/linked_lists.h"
#include "kernel/run_time_errors.h"
#include "kernel/thread_data.h"
#include "os/library_attach.h"
#include "platform/process.h"
#include "platform/signal_delivery.h"

namespace {

plat_lock registry_lock = PLAT_LOCK_INIT;
rt_condvar* head;
bool made;

bool linked(const rt_condvar* record)
{
    for (const rt_condvar* r = head; r; r = r->next)
        if (r == record)
            return true;
    return false;
}

bool alone() { return plat_process_thread_count() - plat_signal_thread_idle() == 1; }

} // namespace

int rt_condvar_register(rt_condvar* record)
{
    if (!record)
        return os_cond_not_initialised;
    int answer = os_cond_init(&record->cond);
    plat_lock_enter(&registry_lock);
    if (!linked(record))
        list_link_head(&head, record);
    plat_lock_leave(&registry_lock);
    return answer;
}

void rt_condvar_unregister(rt_condvar* record)
{
    if (!record)
        return;
    plat_lock_enter(&registry_lock);
    bool was = linked(record);
    if (was)
        list_unlink(&head, record);
    plat_lock_leave(&registry_lock);
    if (was)
        os_cond_dispose(&record->cond);
}

void rt_condvar_reset_all()
{
    // Another thread may be inside a wait, or hold the lock, right now.
    if (!alone())
        return;
    plat_lock_renew(&registry_lock, plat_lock_own_depth(&registry_lock));
    for (rt_condvar* r = head; r; r = r->next) {
        os_cond_dispose(&r->cond);
        os_cond_init(&r->cond);
    }
}

bool rt_condvar_is_registered(const rt_condvar* record)
{
    plat_lock_enter(&registry_lock);
    bool answer = linked(record);
    plat_lock_leave(&registry_lock);
    return answer;
}

// The lock is usable from process start (constant-initialised); the start
// makes it anew after a tidy deleted it. Records registered before the
// start stay registered.
void rt_condvar_registry_init()
{
    if (made)
        return;
    plat_lock_init(&registry_lock);
    made = true;
}

plat_lock* rt_condvar_registry_lock() { return &registry_lock; }

void rt_condvar_registry_tidy()
{
    if (!made)
        return;
    plat_lock_enter(&registry_lock);
    while (head)
        list_unlink(&head, head);
    plat_lock_leave(&registry_lock);
    plat_lock_destroy(&registry_lock);
    registry_lock = PLAT_LOCK_INIT;
    made = false;
}

namespace {

// A deferring run unit's light tidy resets the registry with the rest.
void reset_for_light_tidy(rt_thread_area*) { rt_condvar_reset_all(); }

__attribute__((constructor(os_hook_priority))) void offer_reset()
{
    rt_stop_others_needs.cobdir_lock_reset = rt_condvar_reset_all;
    rt_error_needs.deferred_tidy = reset_for_light_tidy;
}

} // namespace
