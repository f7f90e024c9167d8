// Start-up in stages (cobinit, first program entry), the run-time state,
// the run-time monitors and the tidy of one thread.
#include "kernel/run_time_start.h"
#include "kernel/debugger_notice.h"
#include "kernel/monitors.h"
#include "kernel/run_time_errors.h"
#include "kernel/run_time_state.h"
#include "kernel/trace.h"
#include "os/library_attach.h"
#include "os/thread_keys.h"
#include "os/thread_records.h"
#include "platform/fork_hooks.h"
#include "platform/sleep.h"

uint32_t _kQinit;
uint32_t rt_init_owner;
uint32_t rt_stopping_thread;
uint8_t rt_active_byte;
uint32_t rt_stored_exit_code;
uint32_t rt_busy_count;
rwlock* rt_run_time_monitor;
rwlock* rt_thread_monitor;
plat_event rt_run_time_event;
uint32_t rt_monitors_exist;

rt_sequencer_ops rt_sequencers;
rt_start_hooks rt_start_needs;

namespace {

plat_lock init_lock;
uint32_t init_lock_made;

// Held across the start-up and tidy lists, which run callers' procedures:
// a fork does not wait for it, and the child makes it new.
__attribute__((constructor)) void renew_after_fork() { plat_fork_renew(&init_lock); }

uint32_t load(const uint32_t& word) { return __atomic_load_n(&word, __ATOMIC_ACQUIRE); }
void store(uint32_t& word, uint32_t value) { __atomic_store_n(&word, value, __ATOMIC_RELEASE); }

os_thread_record* record_of_identity(uint32_t identity)
{
    return reinterpret_cast<os_thread_record*>(uintptr_t(identity));
}

} // namespace

plat_lock* rt_init_lock()
{
    if (!load(init_lock_made)) {
        plat_lock_enter(&os_startup_lock);
        if (!load(init_lock_made)) {
            plat_lock_init(&init_lock);
            store(init_lock_made, 1);
        }
        plat_lock_leave(&os_startup_lock);
    }
    return &init_lock;
}

void rt_init_lock_delete()
{
    if (__atomic_exchange_n(&init_lock_made, 0, __ATOMIC_ACQ_REL))
        plat_lock_destroy(&init_lock);
}

int rt_first_entry_init(int flags)
{
    plat_lock_enter(&os_startup_lock);
    thread_keys_install();
    plat_lock_leave(&os_startup_lock);
    uint32_t me = rt_thread_id_current();
    if (load(rt_init_owner) == me)
        return 0;
    uint32_t wanted = uint32_t(flags) & (rt_stage_init_list | rt_stage_switches);
    plat_lock* lock = rt_init_lock();
    plat_lock_enter(lock);
    uint32_t done = load(_kQinit);
    if ((done & wanted) == wanted) {
        plat_lock_leave(lock);
        return 0;
    }
    store(rt_init_owner, me);
    uint32_t ran = 0;
    if ((wanted & rt_stage_init_list) && !(done & rt_stage_init_list)) {
        rt_error_phase_initial();
        if (rt_sequencers.process_start)
            rt_sequencers.process_start();
        if (rt_sequencers.init_list_run)
            rt_sequencers.init_list_run();
        rt_error_phase_running();
        ran |= rt_stage_init_list;
    }
    if ((wanted & rt_stage_switches) && !(done & rt_stage_switches)) {
        if (rt_start_needs.switch_stage)
            rt_start_needs.switch_stage();
        ran |= rt_stage_switches;
    }
    store(rt_init_owner, 0);
    __atomic_or_fetch(&_kQinit, ran, __ATOMIC_ACQ_REL);
    plat_lock_leave(lock);
    return 1;
}

int cobinit()
{
    rt_trace_api_event(rt_event_api_entered, rt_api_cobinit);
    rt_first_entry_init(rt_stage_init_list | rt_stage_switches);
    rt_trace_api_event(rt_event_api_left, rt_api_cobinit);
    return 0;
}

void rt_thread_tidy_keep_record(rt_thread_area* area)
{
    rt_debugger_tell(area, rt_debugger_thread_tidy, 0);
    if (rt_start_needs.save_area_unwind_all)
        rt_start_needs.save_area_unwind_all(area);
    if (rt_start_needs.thread_exit_procedures)
        rt_start_needs.thread_exit_procedures(area, 0);
    area->current_frame = nullptr;
    rt_thread_area_free(area);
}

// Areas of earlier generations of the key (closed while this thread held
// one) go first; a key that is open gives the current one, made if needed.
int cobthreadtidy()
{
    rt_trace_api_event(rt_event_api_entered, rt_api_cobthreadtidy);
    while (void* old = rt_tls_own_closing(&kQ_thread_area_key))
        rt_thread_tidy_keep_record(static_cast<rt_thread_area*>(old));
    if (rt_thread_area* area = rt_thread_area_if_open())
        rt_thread_tidy_keep_record(area);
    if (rt_trace_on(rt_trace_thread, 1))
        rt_trace_event(rt_event_thread_event, 1, 0, 0);
    os_thread_record_drop();
    rt_trace_api_event(rt_event_api_left, rt_api_cobthreadtidy);
    return 0;
}

int cobthreadclearstack()
{
    if (load(_kQinit))
        rt_clear_current_frame();
    return 0;
}

void rt_set_host_entry()
{
    if (rt_thread_area_key_open())
        rt_thread_area_current()->host_entry = 1;
}

void rt_clear_current_frame()
{
    if (rt_thread_area* area = rt_thread_area_peek())
        area->current_frame = nullptr;
}

namespace {

uint32_t monitor_users;

void uncount_ended_user(void*) { __atomic_sub_fetch(&monitor_users, 1, __ATOMIC_SEQ_CST); }

} // namespace

// The count is raised before the monitors' existence is read, and the
// destroy clears the existence before it reads the count: either the user
// sees no monitors or the destroy sees the user.
bool rt_run_time_monitors_use(rt_monitors_use* use)
{
    __atomic_add_fetch(&monitor_users, 1, __ATOMIC_SEQ_CST);
    if (!__atomic_load_n(&rt_monitors_exist, __ATOMIC_SEQ_CST)) {
        __atomic_sub_fetch(&monitor_users, 1, __ATOMIC_SEQ_CST);
        *use = {};
        return false;
    }
    use->run_time = __atomic_load_n(&rt_run_time_monitor, __ATOMIC_ACQUIRE);
    use->thread = __atomic_load_n(&rt_thread_monitor, __ATOMIC_ACQUIRE);
    use->uncount = {uncount_ended_user, nullptr, nullptr};
    plat_thread_cleanup_push(&use->uncount);
    return true;
}

void rt_run_time_monitors_unuse(rt_monitors_use* use)
{
    plat_thread_cleanup_pop(&use->uncount);
    __atomic_sub_fetch(&monitor_users, 1, __ATOMIC_SEQ_CST);
    *use = {};
}

rt_thread_area* rt_thread_area_if_open()
{
    plat_lock* lock = rt_init_lock();
    plat_lock_enter(lock);
    rt_thread_area* area = rt_thread_area_key_open() ? rt_thread_area_current() : nullptr;
    plat_lock_leave(lock);
    return area;
}

void rt_run_time_monitors_create()
{
    if (load(rt_monitors_exist))
        return;
    rt_monitor_create(&rt_run_time_monitor, rwlock_reader_priority);
    rt_monitor_create(&rt_thread_monitor, rwlock_writer_priority);
    plat_event_init(&rt_run_time_event, false, false);
    store(rt_monitors_exist, 1);
}

void rt_run_time_monitors_destroy()
{
    if (!__atomic_exchange_n(&rt_monitors_exist, 0, __ATOMIC_SEQ_CST))
        return;
    while (__atomic_load_n(&monitor_users, __ATOMIC_SEQ_CST) != 0)
        plat_sleep_ms(1);
    rt_monitor_destroy(&rt_run_time_monitor, rt_monitor_allow_existing);
    rt_monitor_destroy(&rt_thread_monitor, rt_monitor_allow_existing);
}

void rt_active_byte_set() { __atomic_store_n(&rt_active_byte, 1, __ATOMIC_RELEASE); }
void rt_active_byte_clear() { __atomic_store_n(&rt_active_byte, 0, __ATOMIC_RELEASE); }

uint32_t rt_is_stopping_thread()
{
    uint32_t me = rt_thread_id_current();
    uint32_t stopping = load(rt_stopping_thread);
    return (me & ~0xFFu) | (stopping != 0 && stopping == me ? 1u : 0u);
}

bool rt_other_thread_stopping()
{
    uint32_t stopping = load(rt_stopping_thread);
    if (!stopping || stopping == rt_thread_id_current())
        return false;
    os_thread_record* record = record_of_identity(stopping);
    return kQt_os_thread_id_valid(&record, 1) == os_thread_ok;
}

void rt_stopping_thread_wait()
{
    uint32_t stopping = load(rt_stopping_thread);
    if (!stopping || stopping == rt_thread_id_current())
        return;
    os_thread_record* record = record_of_identity(stopping);
    if (kQt_os_thread_id_valid(&record, 1) != os_thread_ok) {
        // The stopper is gone: nobody will finish its stop, so it is no longer waited for.
        uint32_t expected = stopping;
        __atomic_compare_exchange_n(&rt_stopping_thread, &expected, 0, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
        expected = stopping;
        __atomic_compare_exchange_n(&rt_init_owner, &expected, 0, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
        return;
    }
    plat_lock* lock = rt_init_lock();
    plat_lock_enter(lock);
    plat_lock_leave(lock);
    plat_sleep_ms(0);
}
