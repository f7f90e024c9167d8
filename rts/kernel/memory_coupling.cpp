// What the memory manager and the run-time kernel need of each other: the
// manager marks the calling thread's area when memory runs out and reads its
// stop flags; the stop of other threads holds the manager's lock so that no
// thread is stopped inside an allocation.
#include "kernel/run_unit_stop.h"
#include "kernel/thread_data.h"
#include "memory/memory.h"
#include "os/library_attach.h"

namespace {

void set_low_memory()
{
    if (rt_thread_area* area = rt_thread_area_peek())
        area->low_memory = 1;
}

uint32_t thread_flags()
{
    rt_thread_area* area = rt_thread_area_peek();
    return area ? area->thread_flags : 0;
}

void set_thread_flag(uint32_t flag)
{
    if (rt_thread_area* area = rt_thread_area_peek())
        area->thread_flags |= flag;
}

} // namespace

__attribute__((constructor(os_hook_priority))) static void couple_memory_manager()
{
    mem_thread = {set_low_memory, thread_flags, set_thread_flag};
    rt_stop_others_needs.memory_lock = mem_enter;
    rt_stop_others_needs.memory_unlock = mem_leave;
}
