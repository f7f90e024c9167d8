// Signal-deferred regions and the file handler's position lock.
//
// The outermost begin records in the area which locks it took, and the
// outermost end releases exactly those, whatever lock flag the end is
// given and whatever the termination state has become meanwhile.
#include "exec/signal_handlers.h"
#include "kernel/run_time_errors.h"
#include "kernel/trace.h"
#include "loader/dynamic_link_modules.h"
#include "loader/load_table.h"
#include "platform/lock.h"

rt_lock fh_position_lock;

namespace {

enum : uint32_t { pending_signal_event = 252 };

uint32_t fh_position_made;
plat_lock fh_position_guard = PLAT_LOCK_INIT;

// The signal is laid out most significant byte first, as the item type states: 15 becomes 00 00 00
// 0F.
void trace_pending(uint32_t signal)
{
    if (*rt_trace_level_ptr > 3)
        return;
    uint8_t be[4] = {uint8_t(signal >> 24), uint8_t(signal >> 16), uint8_t(signal >> 8), uint8_t(signal)};
    const uint32_t types[1] = {tarnrun_item_unsigned_be};
    const uint32_t lengths[1] = {4};
    const void* values[1] = {be};
    rt_trace_items(pending_signal_event, 3, 1, types, lengths, values);
}

// Null when the thread area key is not open; begin and end then do nothing.
rt_thread_area* area_or_own(rt_thread_area* area)
{
    if (area)
        return area;
    return rt_thread_area_key_open() ? rt_thread_area_current() : nullptr;
}

} // namespace

void fh_position_lock_make()
{
    plat_lock_enter(&fh_position_guard);
    rt_lock_init(&fh_position_lock);
    // Set after the lock is initialised, so a thread that reads 1 here also sees a finished lock.
    __atomic_store_n(&fh_position_made, 1, __ATOMIC_RELEASE);
    plat_lock_leave(&fh_position_guard);
}

void fh_position_lock_delete()
{
    plat_lock_enter(&fh_position_guard);
    // The exchange lets one call delete the lock; without a make, nothing is deleted.
    if (__atomic_exchange_n(&fh_position_made, 0, __ATOMIC_ACQ_REL))
        rt_lock_delete(&fh_position_lock);
    plat_lock_leave(&fh_position_guard);
}

// False means there is no lock yet, and the caller must not record it as taken.
bool fh_position_lock_enter()
{
    if (!__atomic_load_n(&fh_position_made, __ATOMIC_ACQUIRE))
        return false;
    plat_lock_enter(&fh_position_lock.cs);
    return true;
}

void fh_position_lock_leave()
{
    if (plat_lock_own_depth(&fh_position_lock.cs))
        plat_lock_leave(&fh_position_lock.cs);
}

// Regions nest by count: begin, begin, end, end gives 1, 2, 1, 0, and only the first begin takes
// locks. The lock flag of an inner begin has no effect.
void rt_signal_defer_begin(rt_thread_area* given, int lock)
{
    rt_thread_area* area = area_or_own(given);
    if (!area || ++area->signal_defer_count != 1)
        return;
    // Cleared before the termination test, so a region begun during termination has nothing to
    // release at its end.
    area->signal_defer_taken = 0;
    if (area->termination_state != rt_termination_idle)
        return;
    uint32_t took = 0;
    if (lock) {
        kQt_ld_tab_atomic_start();
        took |= rt_defer_took_load_table;
        ld_modules_lock();
        took |= rt_defer_took_modules;
        if (fh_position_lock_enter())
            took |= rt_defer_took_fh_position;
        // The screen lock, once the screen makes one for the area.
        if (auto* console = static_cast<plat_lock*>(area->console_lock)) {
            plat_lock_enter(console);
            took |= rt_defer_took_console;
        }
    }
    // Tried even when lock is 0, and recorded only if it was obtained.
    if (rt_error_lock_enter() == 0)
        took |= rt_defer_took_error_lock;
    area->signal_defer_taken = took;
}

void rt_signal_defer_end(rt_thread_area* given, int)
{
    rt_thread_area* area = area_or_own(given);
    // An end without its begin changes nothing.
    if (!area || area->signal_defer_count == 0 || --area->signal_defer_count != 0)
        return;
    uint32_t took = area->signal_defer_taken;
    area->signal_defer_taken = 0;
    // Released in the reverse of the order begin took them.
    if (took & rt_defer_took_error_lock)
        rt_error_lock_leave();
    if (took & rt_defer_took_console)
        if (auto* console = static_cast<plat_lock*>(area->console_lock))
            plat_lock_leave(console);
    if (took & rt_defer_took_fh_position)
        fh_position_lock_leave();
    if (took & rt_defer_took_modules)
        ld_modules_unlock();
    if (took & rt_defer_took_load_table)
        kQt_ld_tab_atomic_end();

    // Handled only after the outermost end has released its locks, so the run unit is not ended
    // while this region holds them.
    uint32_t signal = area->signal_pending;
    if (!signal)
        return;
    trace_pending(signal);
    // Cleared before the call, so a region ended during termination does not handle the same
    // signal again.
    area->signal_pending = 0;
    rt_signal_end_run_unit(area, int(signal), 1);
}
