// Busy sections. Entering passes the run-time monitor once (a stop that
// holds it for writing keeps new sections out) and counts under a brief
// hold of the thread monitor; no hold is kept inside the section. Both
// monitors are reached through one counted use, so a tidy cannot destroy
// them meanwhile.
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

thread_local uint32_t sections_here;   // the calling thread's sections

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

// A first section looks its area up under the initialisation lock, safe
// from a tidy that closes the key; a nested one only peeks, so that it
// never waits for an initialising thread whose stop waits for this
// thread's sections to end.
void rt_busy_enter()
{
    rt_thread_area* area = sections_here ? rt_thread_area_peek() : rt_thread_area_if_open();
    ++sections_here;
    rt_monitors_use use;
    bool guarded = rt_run_time_monitors_use(&use);
    if (guarded) {
        rwlock_read(use.run_time);
        rwlock_unread(use.run_time);
        rwlock_write(use.thread);
    }
    __atomic_add_fetch(&rt_busy_count, 1, __ATOMIC_ACQ_REL);
    if (area)
        __atomic_add_fetch(&area->busy_depth, 1, __ATOMIC_ACQ_REL);
    if (guarded) {
        rwlock_unwrite(use.thread);
        rt_run_time_monitors_unuse(&use);
    }
}

void rt_busy_leave()
{
    lower(&sections_here);
    rt_thread_area* area = rt_thread_area_peek();
    rt_monitors_use use;
    bool guarded = rt_run_time_monitors_use(&use);
    if (guarded)
        rwlock_write(use.thread);
    lower(&rt_busy_count);
    if (area)
        lower(&area->busy_depth);
    if (guarded) {
        rwlock_unwrite(use.thread);
        rt_run_time_monitors_unuse(&use);
    }
}

void rt_busy_drop()
{
    lower(&sections_here);
    lower(&rt_busy_count);
    if (rt_thread_area* area = rt_thread_area_peek())
        lower(&area->busy_depth);
}
