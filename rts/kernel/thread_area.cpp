// The run-time area key: its per-thread areas, their initialise and tidy
// routines, and the stop of other threads.
#include "kernel/data_contexts.h"
#include "kernel/debugger_notice.h"
#include "kernel/monitors.h"
#include "kernel/run_time_state.h"
#include "kernel/thread_data.h"
#include "os/os_startup.h"
#include "os/thread_records.h"
#include "platform/process.h"
#include "platform/signal_delivery.h"

rt_tls_key kQ_thread_area_key;
rt_thread_library_hooks rt_thread_library;
rt_thread_area_hooks rt_area_hooks;
rt_stop_others_hooks rt_stop_others_needs;

namespace {

void call(void (*routine)(rt_thread_area*), rt_thread_area* area)
{
    if (routine)
        routine(area);
}

// Runs once per thread, inside the key's lock.
void area_initialise(uint32_t* identity, void* data, void* parameter)
{
    auto* area = static_cast<rt_thread_area*>(data);
    area->thread_identity = *identity;
    area->owner_record = parameter;
    area->console_lock = os_screen_lock();   // the default screen's, until a screen gives the area its own
    if (!parameter && rt_thread_library.create_owner)
        area->owner_record = rt_thread_library.create_owner(area);
    if (rt_thread_library.area_created)
        rt_thread_library.area_created(area, area->owner_record);
    const rt_thread_area_hooks& h = rt_area_hooks;
    call(h.debugger_thread_start, area);
    call(h.screen_thread_start, area);
    call(h.byte_stream_thread_start, area);
    call(h.numeric_thread_start, area);
}

// The sections a thread was still inside end with its area: a later stop
// must not wait for them.
void end_busy_sections(rt_thread_area* area)
{
    uint32_t depth = __atomic_exchange_n(&area->busy_depth, 0, __ATOMIC_ACQ_REL);
    uint32_t now = __atomic_load_n(&rt_busy_count, __ATOMIC_ACQUIRE);
    while (depth && !__atomic_compare_exchange_n(&rt_busy_count, &now, now > depth ? now - depth : 0, true,
                                                 __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    }
}

void area_tidy(uint32_t*, void* data, void*)
{
    auto* area = static_cast<rt_thread_area*>(data);
    end_busy_sections(area);
    const rt_thread_area_hooks& h = rt_area_hooks;
    call(h.generated_buffers_tidy, area);
    call(h.byte_stream_thread_tidy, area);
    call(h.screen_thread_tidy, area);
    call(h.heap_thread_tidy, area);
    call(h.program_storage_tidy, area);
    if (area->end_routine)
        area->end_routine(area->user_data_set ? area->user_data : nullptr);
    call(h.server_thread_tidy, area);
    call(h.signal_thread_tidy, area);
    dc_thread_tidy(area);
    if (area->owner_record && rt_thread_library.release_owner)
        rt_thread_library.release_owner(area->owner_record, 0);
}

// Whether the area's thread has ended, by its thread record. A thread
// cannot be stopped from outside here: one that still runs is left alone.
bool thread_has_ended(rt_thread_area* area)
{
    auto* record = reinterpret_cast<os_thread_record*>(uintptr_t(area->thread_identity));
    return kQt_os_thread_id_valid(&record, 1) == os_thread_gone;
}

void release_record_of(rt_thread_area* area)
{
    auto* record = reinterpret_cast<os_thread_record*>(uintptr_t(area->thread_identity));
    // An ended record is released by a tidy; a record still marked running
    // (its thread ended without saying so) by a kill, which finds it ended.
    if (os_thread_kill(record) == os_thread_not_a_record)
        os_thread_tidy(&record);
}

// Under the key's lock: marks stopped, and counts, every other area whose
// thread has ended.
uint32_t stop_routine(rt_thread_area* keep)
{
    uint32_t count = 0;
    for (auto* a = rt_thread_area_next(nullptr); a; a = rt_thread_area_next(a)) {
        if (a == keep || a->stop_state != 0 || !thread_has_ended(a))
            continue;
        if (rt_thread_library.is_library_thread && rt_thread_library.detach_thread &&
            rt_thread_library.is_library_thread(a->owner_record))
            rt_thread_library.detach_thread(a->owner_record);
        a->stop_state = 1;
        release_record_of(a);
        a->stop_state = 2;
        if (rt_stop_others_needs.thread_gone)
            rt_stop_others_needs.thread_gone(a);
        count++;
    }
    if (count)
        rt_debugger_tell(keep, rt_debugger_threads_stopped, count);
    os_thread_disown();
    return count;
}

// A thread that ended holding a lock left it held. Every registered lock
// and monitor is made afresh, but only when no other thread is left that
// could be holding one now.
void reset_locks()
{
    if (plat_process_thread_count() - plat_signal_thread_idle() != 1)
        return;
    rt_tls_key_lock_unregister(&kQ_thread_area_key);
    rt_lock_registry_reset();
    if (rt_stop_others_needs.cobdir_lock_reset)
        rt_stop_others_needs.cobdir_lock_reset();
    rt_monitor_list_reset();
    rt_tls_key_lock_register(&kQ_thread_area_key);
}

} // namespace

bool rt_thread_area_key_open()
{
    return __atomic_load_n(&kQ_thread_area_key.record, __ATOMIC_ACQUIRE) &&
           __atomic_load_n(&kQ_thread_area_key.state, __ATOMIC_ACQUIRE) == rt_tls_open;
}

void rt_thread_area_key_create()
{
    rt_tls_key_create(&kQ_thread_area_key, sizeof(rt_thread_area), area_initialise, area_tidy, nullptr);
}

// Harmless when the key was never made: start-up errors end through the tidy.
// The data contexts end with the areas that count on them; a later run
// makes them afresh, with their lock registered again.
void rt_thread_area_key_close()
{
    if (__atomic_load_n(&kQ_thread_area_key.record, __ATOMIC_ACQUIRE))
        rt_tls_key_close(&kQ_thread_area_key);
    dc_term();
}

rt_thread_area* rt_thread_area_get_with(void* owner_record)
{
    return static_cast<rt_thread_area*>(rt_thread_area_get(&kQ_thread_area_key, nullptr, owner_record));
}

void rt_thread_area_free(void* area) { rt_tls_block_free(area, area); }

int rt_thread_area_lock() { return rt_tls_key_lock(&kQ_thread_area_key); }
void rt_thread_area_unlock() { rt_tls_key_unlock(&kQ_thread_area_key); }

rt_thread_area* rt_thread_area_next(rt_thread_area* area)
{
    return static_cast<rt_thread_area*>(rt_tls_next(&kQ_thread_area_key, area));
}

// Only areas whose thread has ended are freed (with the kept one when
// asked); the busy count loses the sections those threads were inside
// (the area tidy), not the sections of threads that still run.
int rt_threads_stop_others(rt_thread_area* keep, uint32_t flags)
{
    if (!rt_thread_area_lock())
        return 0;
    if (flags & rt_stop_others_threads) {
        if (rt_stop_others_needs.memory_lock)
            rt_stop_others_needs.memory_lock();
        uint32_t stopped = stop_routine(keep);
        if (rt_stop_others_needs.memory_unlock)
            rt_stop_others_needs.memory_unlock();
        if (stopped)
            reset_locks();
    }
    for (auto* a = rt_thread_area_next(nullptr); a;) {
        auto* next = rt_thread_area_next(a);
        bool free_it = a == keep ? (flags & rt_stop_others_keep_too) != 0 : a->stop_state == 2;
        if (free_it)
            rt_tls_block_free_locked(a, a);   // its tidy ends the sections it was inside
        a = next;
    }
    return 1;
}
