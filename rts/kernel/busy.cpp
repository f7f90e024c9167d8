// Busy sections. Entering passes the run-time monitor once (a stop that
// holds it for writing keeps new sections out) and counts under a brief
// hold of the thread monitor; no hold is kept inside the section.
#include "kernel/busy.h"
#include "kernel/run_time_state.h"
#include "kernel/thread_data.h"
#include "platform/fork_hooks.h"

namespace {

// Lowers a count that is above 0; a leave without an enter changes nothing.
void lower(uint32_t* word)
{
    uint32_t now = __atomic_load_n(word, __ATOMIC_ACQUIRE);
    while (now != 0 && !__atomic_compare_exchange_n(word, &now, now - 1, true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    }
}

bool monitors() { return __atomic_load_n(&rt_monitors_exist, __ATOMIC_ACQUIRE) != 0; }

// A forked child has only the thread that forked: the sections of every
// other thread end, else the child's stop would wait for them for ever.
void after_fork_in_child()
{
    rt_thread_area* area = rt_thread_area_peek();
    __atomic_store_n(&rt_busy_count, area ? __atomic_load_n(&area->busy_depth, __ATOMIC_ACQUIRE) : 0,
                     __ATOMIC_RELEASE);
}

__attribute__((constructor)) void arm_fork_hooks() { plat_fork_child(after_fork_in_child); }

} // namespace

void rt_busy_enter()
{
    rt_thread_area* area = rt_thread_area_key_open() ? rt_thread_area_current() : nullptr;
    bool guarded = monitors();
    if (guarded) {
        rwlock_read(rt_run_time_monitor);
        rwlock_unread(rt_run_time_monitor);
        rwlock_write(rt_thread_monitor);
    }
    __atomic_add_fetch(&rt_busy_count, 1, __ATOMIC_ACQ_REL);
    if (area)
        __atomic_add_fetch(&area->busy_depth, 1, __ATOMIC_ACQ_REL);
    if (guarded)
        rwlock_unwrite(rt_thread_monitor);
}

void rt_busy_leave()
{
    rt_thread_area* area = rt_thread_area_peek();
    bool guarded = monitors();
    if (guarded)
        rwlock_write(rt_thread_monitor);
    lower(&rt_busy_count);
    if (area)
        lower(&area->busy_depth);
    if (guarded)
        rwlock_unwrite(rt_thread_monitor);
}

void rt_busy_drop()
{
    lower(&rt_busy_count);
    if (rt_thread_area* area = rt_thread_area_peek())
        lower(&area->busy_depth);
}
