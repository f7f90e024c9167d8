// Monitors, their operations table and the monitor list.
#include "kernel/monitors.h"
#include "kernel/run_time_errors.h"
#include "os/os_error.h"
#include "platform/fork_hooks.h"
#include <stdlib.h>
#include <string.h>

namespace {

// A node of the monitor list that is not a monitor: an internal
// consistency failure, reported with its source and line.
constexpr const char* not_a_monitor_source = "rtsymon";
constexpr int not_a_monitor_line = 278;

constinit plat_lock list_lock = PLAT_LOCK_INIT;
rt_monitor* list_head;

// The list is held across fork(), so that the child's copy is whole; while
// it is held only a monitor's own critical section is taken, which a fork
// does not hold (the records come from the C heap). In the child, whose
// only thread is the one that forked, every listed monitor is made free,
// since a thread of the parent may have held one.
void after_fork_in_child() { rt_monitor_list_reset(); }

__attribute__((constructor)) void arm_fork_hooks()
{
    plat_fork_hold(&list_lock, plat_fork_rank_leaf);
    plat_fork_child(after_fork_in_child);
}

rt_monitor* monitor_of(rwlock* lock) { return reinterpret_cast<rt_monitor*>(lock); }
os_cond* condition(rt_monitor* m, uint32_t which) { return which == rwlock_readers ? &m->readers : &m->writers; }

void list_add(rt_monitor* m)
{
    plat_lock_enter(&list_lock);
    m->next = list_head;
    m->back = &list_head;
    if (list_head)
        list_head->back = &m->next;
    list_head = m;
    plat_lock_leave(&list_lock);
}

void list_remove(rt_monitor* m)
{
    plat_lock_enter(&list_lock);
    if (m->back) {
        *m->back = m->next;
        if (m->next)
            m->next->back = m->back;
        m->next = nullptr;
        m->back = nullptr;
    }
    plat_lock_leave(&list_lock);
}

// Monitors that stay behind forget their links, so that destroying them
// later does not write into the new list.
void list_empty()
{
    for (rt_monitor* m = list_head; m;) {
        rt_monitor* next = m->next;
        m->next = nullptr;
        m->back = nullptr;
        m = next;
    }
    list_head = nullptr;
}

void monitor_initialise(rwlock* lock, uint32_t flags, uint32_t)
{
    rt_monitor* m = monitor_of(lock);
    uint32_t kept = flags & rt_monitor_kept_flags;
    if (!(flags & rwlock_kind_bits))
        kept |= rwlock_writer_priority;
    lock->state.flags = kept;
    plat_lock_init(&m->cs);
    os_cond_init(&m->readers);
    os_cond_init(&m->writers);
    if (!(kept & rt_monitor_unlisted))
        list_add(m);
}

void monitor_destroy(rwlock* lock)
{
    rt_monitor* m = monitor_of(lock);
    list_remove(m);
    plat_lock_destroy(&m->cs);
    os_cond_dispose(&m->readers);
    os_cond_dispose(&m->writers);
    free(m);
}

void monitor_enter(rwlock* lock) { plat_lock_enter(&monitor_of(lock)->cs); }
void monitor_leave(rwlock* lock) { plat_lock_leave(&monitor_of(lock)->cs); }

void monitor_wait(rwlock* lock, uint32_t which)
{
    rt_monitor* m = monitor_of(lock);
    os_cond_timed_wait(condition(m, which), &m->cs, 0, nullptr);
}

void monitor_wake_all(rwlock* lock, uint32_t which) { os_cond_wake_all(condition(monitor_of(lock), which)); }
void monitor_wake_one(rwlock* lock, uint32_t which) { os_cond_wake_one(condition(monitor_of(lock), which)); }

} // namespace

const rwlock_ops rt_monitor_ops = {
    monitor_initialise, monitor_destroy, monitor_enter, monitor_leave,
    monitor_wait,       monitor_wake_all, monitor_wake_one,
};

// Memory key of monitor records, for the memory manager that will take
// over their allocation.
[[maybe_unused]] constexpr uint32_t monitor_memory_key = 185;

extern "C" void rt_monitor_create(rwlock** word, uint32_t flags)
{
    plat_lock_enter(&list_lock);
    if (__atomic_load_n(word, __ATOMIC_ACQUIRE)) {
        plat_lock_leave(&list_lock);
        if (!(flags & rt_monitor_allow_existing))
            os_raise(rts_error_thread_storage_full);
        return;
    }
    auto* m = static_cast<rt_monitor*>(calloc(1, sizeof(rt_monitor)));   // monitor_memory_key
    if (!m) {
        plat_lock_leave(&list_lock);
        os_raise(rts_error_memory_short);
    }
    rwlock_construct(&m->lock, flags, &rt_monitor_ops);
    __atomic_store_n(word, &m->lock, __ATOMIC_RELEASE);
    plat_lock_leave(&list_lock);
}

extern "C" void rt_monitor_destroy(rwlock** word, uint32_t flags)
{
    plat_lock_enter(&list_lock);
    rwlock* lock = __atomic_load_n(word, __ATOMIC_ACQUIRE);
    if (!lock) {
        plat_lock_leave(&list_lock);
        if (!(flags & rt_monitor_allow_existing))
            os_raise(rts_error_thread_storage_full);
        return;
    }
    __atomic_store_n(word, nullptr, __ATOMIC_RELEASE);
    rwlock_close(lock);
    plat_lock_leave(&list_lock);
}

// The start and the tidy empty the list under its lock and keep the lock:
// other threads may be making or destroying monitors meanwhile, and may do
// so after the tidy list has run. Only the reset, when no other thread is
// left, makes the lock afresh.
void rt_monitor_list_init()
{
    plat_lock_enter(&list_lock);
    list_empty();
    plat_lock_leave(&list_lock);
}

void rt_monitor_list_tidy()
{
    plat_lock_enter(&list_lock);
    list_empty();
    plat_lock_leave(&list_lock);
}

// A stopped thread may have held any monitor or been counted waiting on
// one. Every owner, count and waiter word is cleared and only the kind bits
// stay, so the monitor is usable at once (bit 31 would mark it unusable,
// and write or browse depths left behind would keep it held).
uint32_t rt_monitor_list_reset()
{
    plat_lock_destroy(&list_lock);
    plat_lock_init(&list_lock);
    uint32_t last = 0;
    for (rt_monitor* m = list_head; m; m = m->next) {
        if (m->lock.ops != &rt_monitor_ops)
            rt_assert_fail(rts_error_internal_fault, 0, nullptr, not_a_monitor_source, not_a_monitor_line, 0);
        plat_lock_destroy(&m->cs);
        plat_lock_init(&m->cs);
        os_cond_dispose(&m->readers);
        os_cond_init(&m->readers);
        os_cond_dispose(&m->writers);
        os_cond_init(&m->writers);
        uint32_t kind = m->lock.state.flags & rwlock_kind_bits;
        memset(&m->lock.state, 0, sizeof m->lock.state);
        m->lock.state.flags = kind;
        last = kind;
    }
    return last;
}
