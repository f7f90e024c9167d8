/*
 * Holds at most one sort comparison and passes it once to rt_end_cancel. Registering and taking it
 * share the lock from rt_init_lock, while rt_cancel_sort_comparison reads it atomically without
 * that lock. The notify step sends its two messages with no comparison.
 */
#include "kernel/program_cancel_at_end.h"
#include "kernel/run_time_errors.h"
#include "kernel/run_time_state.h"

void (*rt_end_cancel)(uint32_t message, rt_cancel_comparison comparison);

namespace {

enum : uint32_t {
    message_cancel_sorted = 32,
    message_cancel_first = 33,
    message_cancel_last = 1,
};
constexpr const char* source = "rtinit";
constexpr unsigned second_comparison_line = 1675;

rt_cancel_comparison registered;

} // namespace

void kQt_rt_register_cancel_sort_comparison(rt_cancel_comparison comparison)
{
    plat_lock* lock = rt_init_lock();
    plat_lock_enter(lock);
    if (registered) {
        // rt_assert_fail does not return, so the lock has to be released before it.
        plat_lock_leave(lock);
        rt_assert_fail(rts_error_internal_fault, 0, nullptr, source, second_comparison_line, 0);
    }
    registered = comparison;
    plat_lock_leave(lock);
}

rt_cancel_comparison rt_cancel_sort_comparison() { return __atomic_load_n(&registered, __ATOMIC_ACQUIRE); }

// The comparison serves one run: it is forgotten here whether or not
// programs were there to sort.
void rt_cancel_programs_sorted()
{
    plat_lock* lock = rt_init_lock();
    plat_lock_enter(lock);
    // Copied and cleared under the lock but used after leaving it, so rt_end_cancel runs without
    // it; the copy is null when nothing was registered.
    rt_cancel_comparison comparison = registered;
    registered = nullptr;
    plat_lock_leave(lock);
    if (rt_end_cancel)
        rt_end_cancel(message_cancel_sorted, comparison);
}

void rt_cancel_programs_notify()
{
    if (!rt_end_cancel)
        return;
    rt_end_cancel(message_cancel_first, nullptr);
    rt_end_cancel(message_cancel_last, nullptr);
}
