// The run-unit stop and the entries that end the run unit.
//
// A stop may leave by a non-local jump (to a stop point, or back into the
// tidy when one is requested during it): nothing here holds a lock or an
// object with a destructor across a call that can jump.
#include "kernel/run_unit_stop.h"
#include "kernel/debugger_notice.h"
#include "kernel/run_time_errors.h"
#include "kernel/run_time_start.h"
#include "kernel/run_time_state.h"
#include "kernel/trace.h"
#include "os/library_attach.h"
#include "platform/process_end.h"
#include "os/thread_records.h"
#include "platform/sleep.h"

rt_stop_hooks rt_stop_needs;

namespace {

struct reason_row {
    uint32_t flags;
    uint32_t trace_code;
};
constexpr reason_row reasons[11] = {
    {0, 0},
    {rt_terminated_by_unload, 9}, {rt_terminated_by_unload, 8}, {rt_terminated_normally, 3},
    {rt_terminated_normally, 2},  {rt_terminated_normally, 0},  {rt_terminated_by_signal, 5},
    {0, 6},                       {rt_terminated_by_signal, 4}, {rt_terminated_normally, 1},
    {0, 7},
};

bool known_reason(int reason) { return reason >= 1 && reason <= 10; }

uint32_t load(const uint32_t& word) { return __atomic_load_n(&word, __ATOMIC_ACQUIRE); }
void store(uint32_t& word, uint32_t value) { __atomic_store_n(&word, value, __ATOMIC_RELEASE); }

void unwind(rt_thread_area* area, uint32_t mark)
{
    if (rt_stop_needs.save_area_unwind)
        rt_stop_needs.save_area_unwind(area, mark);
}

// Jumps to the innermost active stop point; returns when there is none.
void jump_to_stop_point(rt_thread_area* area)
{
    if (area->stop_point_active) {
        area->stop_point_active = 0;   // one jump per arming: the frame that set it is left
        unwind(area, area->stop_point_mark);
        plat_jump_to(&area->stop_point, 1);
    }
    if (area->termination_state) {
        unwind(area, area->save_area_marks[0]);
        plat_jump_to(&area->recovery_point, 1);
    }
    if (area->alt_stop_active && area->alt_stop_point) {
        if (rt_stop_needs.exit_proc_run)
            rt_stop_needs.exit_proc_run(area, 0, 127);
        area->alt_stop_active = 0;
        unwind(area, area->save_area_marks[1]);
        plat_jump_to(area->alt_stop_point, 1);
    }
    if ((area->thread_flags & rt_thread_flags_inner_run_unit) == rt_thread_flags_inner_run_unit &&
        area->run_unit_stop_point) {
        unwind(area, area->run_unit_stop_mark);
        plat_jump_to(area->run_unit_stop_point, 1);
    }
}

// A stop requested while the tidy list runs jumps back here and the walk
// resumes with the next entry.
__attribute__((noinline)) int tidy_with_recovery(rt_thread_area* area)
{
    if (plat_jump_save(&area->recovery_point) == 0)
        area->termination_state = 1;
    return rt_sequencers.tidy_list_run ? rt_sequencers.tidy_list_run() : 1;
}

} // namespace

void (*rt_process_exit)(int exit_code) = plat_process_exit;

uint32_t rt_stop_reason_flags(int reason) { return known_reason(reason) ? reasons[reason].flags : 0; }

bool rt_busy_wait_for_others(rt_thread_area* caller, rt_monitors_use* use)
{
    if (!rt_run_time_monitors_use(use))
        return true;
    uint32_t me = rt_thread_id_current();
    auto others_busy = [caller] {
        int32_t own = caller ? int32_t(caller->busy_depth) : 0;
        return int32_t(load(rt_busy_count)) - own > 0;
    };
    auto another_stops = [me] {
        uint32_t stopping = load(rt_stopping_thread);
        return stopping != 0 && stopping != me;
    };
    rwlock_write(use->run_time);
    while (others_busy()) {
        rwlock_unwrite(use->run_time);
        if (another_stops()) {
            rt_run_time_monitors_unuse(use);
            return false;
        }
        plat_sleep_ms(0);
        rwlock_write(use->run_time);
    }
    if (another_stops()) {
        rt_busy_wait_end(use);
        return false;
    }
    return true;
}

void rt_busy_wait_end(rt_monitors_use* use)
{
    if (!use->run_time)
        return;
    rwlock_unwrite(use->run_time);
    rt_run_time_monitors_unuse(use);
}

namespace {

// What a caller of the stop gets when another thread stops, or has
// stopped, the run-time: it waits for that stop, then has the stored code.
int answer_as_tidied(uint32_t* exit_code)
{
    rt_stopping_thread_wait();
    if (exit_code && *exit_code == 0)
        *exit_code = load(rt_stored_exit_code);
    return 0;
}

// For a caller that does not own the initialisation: the wait for busy
// threads, then the initialisation lock. The lock is only tried while the
// monitor is held, since its holder may be tidying, and a tidy waits until
// no thread uses the monitors; when it is busy, the monitor is let go, its
// holder waited for, and the wait begins again. True with the lock held
// and the run-time still as the caller found it (the hold in `use`);
// false, holding nothing, when another thread stops or has tidied it.
bool wait_for_the_stop(rt_thread_area* area, plat_lock* lock, rt_monitors_use* use)
{
    for (;;) {
        if (!rt_busy_wait_for_others(area, use))
            return false;
        if (plat_lock_try_enter(lock)) {
            // A key made again since the area was had means a tidy ran.
            if (load(_kQinit) != 0 && load(rt_stopping_thread) == 0 && rt_thread_area_peek() == area)
                return true;
            plat_lock_leave(lock);
            rt_busy_wait_end(use);
            return false;
        }
        rt_busy_wait_end(use);
        plat_lock_enter(lock);
        bool tidied = load(_kQinit) == 0;
        plat_lock_leave(lock);
        if (tidied)
            return false;
    }
}

} // namespace

int rt_run_stop(uint32_t* exit_code, int reason)
{
    uint32_t me = rt_thread_id_current();
    bool init_owner = load(rt_init_owner) == me;
    if ((load(_kQinit) == 0 || load(rt_stopping_thread) != 0) && !init_owner)
        return answer_as_tidied(exit_code);
    if (!__atomic_load_n(&rt_active_byte, __ATOMIC_ACQUIRE))
        return 0;
    // Another thread's tidy may close the key meanwhile: then the run-time
    // is tidied already.
    rt_thread_area* area = rt_thread_area_if_open();
    if (!area)
        return init_owner ? 0 : answer_as_tidied(exit_code);
    area->termination_flags |= rt_stop_reason_flags(reason);
    if (known_reason(reason) && *rt_trace_level_ptr <= 1)
        rt_trace_event(rt_event_run_unit_stop, 1, reasons[reason].trace_code);
    if (exit_code) {
        area->exit_code = *exit_code;
        if (rt_thread_library.run_unit_end)
            rt_thread_library.run_unit_end(area, *exit_code);
    }
    if (rt_stop_needs.memory_run_unit_end)
        rt_stop_needs.memory_run_unit_end();
    jump_to_stop_point(area);

    // The end of the process's own run unit: every exit procedure, then
    // the thread's own.
    if (rt_stop_needs.exit_proc_run)
        rt_stop_needs.exit_proc_run(area, 0, 255);
    if (rt_start_needs.thread_exit_procedures)
        rt_start_needs.thread_exit_procedures(area, 0);
    // One stop tidies; the others wait for it. The monitor is released
    // through the pointer it was taken through, once the run-time is
    // marked as stopping.
    rt_monitors_use use{};
    plat_lock* lock = rt_init_lock();
    if (init_owner)
        rt_busy_wait_for_others(area, &use);
    else if (!wait_for_the_stop(area, lock, &use))
        return answer_as_tidied(exit_code);
    if (load(_kQinit) != 0) {
        store(rt_stopping_thread, me);
        store(rt_init_owner, me);
        store(_kQinit, 0);
    }
    // This call tidies, also when it comes from inside the initialisation:
    // its run unit's code is the one handed out.
    store(rt_stored_exit_code, area->exit_code);
    rt_busy_wait_end(&use);

    rt_error_phase_final();
    int walked = tidy_with_recovery(area);
    // The area may be gone with its key; one that is left is idle again.
    if (rt_thread_area* still = rt_thread_area_peek(); still == area)
        still->termination_state = 0;
    if (walked && rt_sequencers.init_list_rewind)
        rt_sequencers.init_list_rewind();
    if (exit_code)
        *exit_code = load(rt_stored_exit_code);
    store(rt_stopping_thread, 0);
    store(rt_init_owner, 0);
    if (!init_owner)
        plat_lock_leave(lock);
    return 1;
}

void rt_run_unit_stop(uint32_t exit_code, int reason)
{
    uint32_t code = exit_code;
    rt_run_stop(&code, reason);
    rt_process_exit(int(code));
}

void rt_run_unit_abort(uint32_t exit_code)
{
    rt_thread_area* area = rt_thread_area_if_open();
    if (area)
        area->termination_flags |= rt_terminated_normally;
    if (*rt_trace_level_ptr <= 1)
        rt_trace_event(rt_event_run_unit_abort, 1, exit_code);
    if (!area || !(area->thread_flags & rt_thread_flags_own_run_unit))
        rt_debugger_tell(area, rt_debugger_run_unit_abort, exit_code);
    rt_run_unit_stop(exit_code, rt_stop_abort);
}

void cobexit(int exit_code)
{
    rt_trace_api_event(rt_event_api_entered, rt_api_cobexit);
    uint32_t code = uint32_t(exit_code);
    rt_run_stop(&code, rt_stop_cobexit);
    rt_trace_api_event(rt_event_api_left, rt_api_cobexit);
    rt_process_exit(int(code));
}

int cobtidy()
{
    rt_trace_api_event(rt_event_api_entered, rt_api_cobtidy);
    rt_run_stop(nullptr, rt_stop_cobtidy);
    rt_trace_api_event(rt_event_api_left, rt_api_cobtidy);
    return 0;
}

void rt_library_closing(int)
{
    __atomic_store_n(&os_closing, 1, __ATOMIC_RELEASE);
    rt_thread_area* own = rt_thread_area_peek();
    bool others = false;
    if (rt_thread_area_lock()) {
        for (rt_thread_area* a = rt_thread_area_next(nullptr); a && !others; a = rt_thread_area_next(a))
            others = a != own;
        rt_thread_area_unlock();
    }
    if (others && rt_threads_stop_others(own, rt_stop_others_threads))
        rt_thread_area_unlock();
    // The process ends on this thread. A thread the run-time started gives
    // up its start routine also when no other thread was stopped (a tidy
    // already closed the area key), so that dropping its record at detach
    // does not find a busy record.
    os_thread_disown();
    rt_run_stop(nullptr, rt_stop_unload);
    if (rt_sequencers.process_end)
        rt_sequencers.process_end();
}
