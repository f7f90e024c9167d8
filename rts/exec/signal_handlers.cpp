// The signal-handler chain: the per-signal lists, their registration and
// removal, the dispatcher, the default action and its start-up and tidy.
#include "exec/signal_handlers.h"
#include "kernel/process_callbacks.h"
#include "kernel/run_time_errors.h"
#include "kernel/run_time_state.h"
#include "kernel/run_unit_record.h"
#include "kernel/run_unit_stop.h"
#include "kernel/trace.h"
#include "os/library_attach.h"
#include "os/signals.h"
#include "platform/numeric_control.h"
#include "platform/process_end.h"

namespace {

// Runs the handlers registered for a signal and ends the run unit when the default action is asked
// for and the signal is not deferred. Registration files a handler in the signal's ranked list and
// then routes the signal to rt_signal_dispatch, which walks that list under the error lock. The
// lock holds are counted in the thread area, so that code leaving a dispatch without returning
// through it can still give them back. The signal layer reaches the chain through function words
// filled in by a constructor at load time.
enum : uint32_t {
    dispatch_walk = rt_plist_scope_or_process | rt_plist_stop_at_zero,
    msg_signal_insert = 23,   // "(Signal %d)"
    exit_code_signal = 16,
    run_unit_end_identifier = 107,   // shown in the process lists' traces
};

// Indexed by signal number. A slot is null until the first registration fills it through its
// address, so readers load it with acquire order and test for null.
rt_plist* lists[rt_signal_lists];

bool valid_signal(int signal) { return signal >= 1 && signal < rt_signal_lists; }

rt_plist_routine as_routine(tarnrun_signal_handler handler)
{
    return reinterpret_cast<rt_plist_routine>(reinterpret_cast<void*>(handler));
}

tarnrun_signal_handler as_handler(rt_plist_routine routine)
{
    return reinterpret_cast<tarnrun_signal_handler>(reinterpret_cast<void*>(routine));
}

// Handles are entry serials, never addresses.
void* handle_of(uint32_t serial) { return reinterpret_cast<void*>(uintptr_t(serial)); }

// Null is a normal answer here: the key may not be open yet, or the thread may have no area before
// initialisation. Callers must test for it.
rt_thread_area* area_if_any()
{
    if (!rt_thread_area_key_open())
        return nullptr;
    return __atomic_load_n(&_kQinit, __ATOMIC_ACQUIRE) ? rt_thread_area_current() : rt_thread_area_peek();
}

// For these signals the dispatcher saves and restores the numeric control state around each
// handler it calls.
bool fault_signal(int signal) { return signal == os_sigill || signal == os_sigfpe || signal == os_sigsegv; }

// Carries one dispatch through the walk's untyped argument. The called field starts at 0 and is
// the dispatcher's answer.
struct dispatch_call {
    int signal;
    int value;
    bool save_numeric;
    int called;
};

int call_handler(rt_plist_routine routine, void* argument, uint32_t)
{
    auto* call = static_cast<dispatch_call*>(argument);
    tarnrun_signal_handler handler = as_handler(routine);
    // Entries with address 0 or 1 are never called and leave called at 0, so a list holding
    // nothing else makes the dispatch answer 0.
    if (!handler || uintptr_t(reinterpret_cast<void*>(handler)) == 1)
        return 1;   // skipped; the walk goes on
    call->called = 1;
    plat_numeric_control saved;
    if (call->save_numeric)
        plat_numeric_control_save(&saved);
    int answer = handler(call->signal, call->value);
    if (call->save_numeric)
        plat_numeric_control_restore(&saved);
    return answer;
}

// Returning 0 stops the walk at the first entry visited, which is enough to know that the list is
// not empty. The handler itself is not called.
int note_handler(rt_plist_routine, void* argument, uint32_t)
{
    *static_cast<int*>(argument) = 1;
    return 0;
}

// Takes out of every list the handlers of a run unit that ends.
void run_unit_ended(rt_thread_area*, void* argument)
{
    auto* event = static_cast<const rt_run_unit_event*>(argument);
    // Key 0 is the one under which handlers outside any run unit's scope are filed, so an event
    // with a zero key must not reach the drop below.
    if (!event || (event->flags & rt_run_unit_event_internal) || !event->record || !event->record->scope_key)
        return;
    for (int s = 1; s < rt_signal_lists; ++s)
        if (rt_plist* list = __atomic_load_n(&lists[s], __ATOMIC_ACQUIRE))
            rt_plist_drop_scope(list, event->record->scope_key);
}

void* add_handler(uint32_t scope, int signal, int priority, tarnrun_signal_handler handler)
{
    if (!valid_signal(signal) || os_signal_ignored(signal))
        return nullptr;
    void* handle = nullptr;
    // The dispatcher itself is never listed, since a walk would then call it again from inside
    // itself. Passing it just routes the signal, and the answer is null although nothing failed.
    if (handler != rt_signal_dispatch) {
        uint32_t serial = 0;
        if (!rt_plist_add(&lists[signal], rt_plist_replace_rank, rt_rank_of_priority(priority), scope,
                          as_routine(handler), 0, &serial))
            return nullptr;
        handle = handle_of(serial);
    }
    // Routing comes after the entry is in the list, so a signal arriving at once already finds its
    // handler.
    os_signal_set_callback(signal, rt_signal_dispatch);
    return handle;
}

bool trace_api() { return rt_trace_on(rt_trace_api, 1); }

uint32_t word(const void* p) { return uint32_t(uintptr_t(p)); }

// The signal layer's own registrations are not API calls: they go
// untraced.
void* handler_add_need(int scope, int signal, int priority, os_signal_callback callback)
{
    if (scope != 0 && scope != 1)
        return nullptr;
    // Scope 1 is filed under key 0 and scope 0 under the key obtained here; the 1 passed to
    // rt_plist_scope_key is not the caller's scope.
    return add_handler(scope == 1 ? 0 : rt_plist_scope_key(1), signal, priority, callback);
}

void remove_handle(void* handle)
{
    // A handle holds a serial but no signal number, so the lists are searched in turn until one
    // gives the entry up. A null handle, as a failed registration returns, does nothing.
    if (uint32_t serial = word(handle)) {
        for (int s = 1; s < rt_signal_lists; ++s) {
            rt_plist* list = __atomic_load_n(&lists[s], __ATOMIC_ACQUIRE);
            if (list && rt_plist_remove_handle(list, serial))
                break;
        }
    }
}

} // namespace

rt_plist* rt_signal_list(int signal)
{
    return valid_signal(signal) ? __atomic_load_n(&lists[signal], __ATOMIC_ACQUIRE) : nullptr;
}

extern "C" void* cobpostsighandler(int signal, int priority, tarnrun_signal_handler handler)
{
    if (trace_api())
        rt_trace_event(rt_event_api_entered, 1, uint32_t(rt_api_cobpostsighandler), uint32_t(signal),
                       uint32_t(priority), word(reinterpret_cast<void*>(handler)));
    void* handle = add_handler(0, signal, priority, handler);
    rt_trace_api_event(rt_event_api_left, rt_api_cobpostsighandler, word(handle));
    return handle;
}

extern "C" void* cobaddsighandler(int scope, int signal, int priority, tarnrun_signal_handler handler)
{
    if (trace_api())
        rt_trace_event(rt_event_api_entered, 1, uint32_t(rt_api_cobaddsighandler), uint32_t(scope),
                       uint32_t(signal), uint32_t(priority), word(reinterpret_cast<void*>(handler)));
    void* handle = nullptr;
    // Any other scope leaves the handle null, and the leaving event is still traced.
    if (scope == 0 || scope == 1)
        handle = add_handler(scope == 1 ? 0 : rt_plist_scope_key(1), signal, priority, handler);
    rt_trace_api_event(rt_event_api_left, rt_api_cobaddsighandler, word(handle));
    return handle;
}

extern "C" void cobremovesighandler(void* handle)
{
    rt_trace_api_event(rt_event_api_entered, rt_api_cobremovesighandler, word(handle));
    remove_handle(handle);
    rt_trace_api_event(rt_event_api_left, rt_api_cobremovesighandler);
}

extern "C" int rt_signal_has_handlers(int signal)
{
    int found = 0;
    if (rt_plist* list = rt_signal_list(signal))
        rt_plist_walk(list, rt_plist_stop_at_zero, 0, nullptr, 0, 0, 255, note_handler, &found);
    return found;
}

int rt_signal_dispatch(int signal, int value)
{
    if (!valid_signal(signal))
        return 0;
    rt_thread_area* area = area_if_any();
    const bool held = rt_error_lock_enter() == 0;
    // The count lets other code release this hold. With a dispatch nested in a handler it reaches
    // 2; if the run unit's end then brings it to 0, neither dispatch leaves the lock again on its
    // way out.
    if (held && area)
        ++area->signal_dispatch_holds;
    // Without a thread area the numeric state is not saved, even for a fault signal.
    dispatch_call call = {signal, value, area && fault_signal(signal), 0};
    rt_plist_walk(rt_signal_list(signal), dispatch_walk, rt_plist_scope_key(3), nullptr, 0, 0, 255, call_handler,
                  &call);
    // A handler may have ended the region of holds (the run unit's end
    // releases them): only a hold still counted is given back.
    if (held && (!area || area->signal_dispatch_holds)) {
        if (area)
            --area->signal_dispatch_holds;
        rt_error_lock_leave();
    }
    return call.called;
}

void rt_signal_dispatch_holds_release(rt_thread_area* area)
{
    if (!area)
        return;
    // A count of 2 gives two leaves and ends at 0, so a repeated call does nothing. It must run on
    // the thread that took the holds.
    for (; area->signal_dispatch_holds; --area->signal_dispatch_holds)
        rt_error_lock_leave();
}

void rt_signal_chain_reset(int signal)
{
    rt_plist* list = rt_signal_list(signal);
    // Ownership shows that this thread's walk was cut short; a list that is free or held by
    // another thread must be left alone.
    if (!list || __atomic_load_n(&list->owner, __ATOMIC_ACQUIRE) != rt_thread_id_current())
        return;
    rt_plist_recover(list);
    // The dispatch that held the list held the error lock as well.
    rt_thread_area* area = rt_thread_area_key_open() ? rt_thread_area_peek() : nullptr;
    // One abandoned dispatch gives back one hold: with a nested dispatch the count goes from 2 to
    // 1 and the outer one keeps its own.
    if (area && area->signal_dispatch_holds) {
        --area->signal_dispatch_holds;
        rt_error_lock_leave();
    }
}

// The end of the run unit by a signal. The stop may resume at a stop point,
// so nothing the signal's handling took stays held: the dispatches' error
// lock, the lists they walk, the catcher's flags.
[[noreturn]] void rt_signal_end_run_unit(rt_thread_area* area, int signal, int lock)
{
    // The area must not be null here; rt_signal_default obtains one before calling. The holds go
    // before the error is raised, and if the raise returns, the ending carries on below.
    if (area->thread_flags & rt_thread_flags_signal_error) {
        rt_signal_dispatch_holds_release(area);
        kQt_rt_error_msgid(rts_error_signal_received, rt_kind_execution, nullptr, msg_signal_insert, signal);
    }
    rt_run_termination_guarded(area, lock, signal);
    uint32_t me = rt_thread_id_current();
    // A handler can itself set off another signal's dispatch, so every list is checked for this
    // thread's ownership, not just the one for the signal given.
    for (int s = 1; s < rt_signal_lists; ++s) {
        rt_plist* list = rt_signal_list(s);
        if (list && __atomic_load_n(&list->owner, __ATOMIC_ACQUIRE) == me)
            rt_plist_recover(list);
    }
    rt_signal_dispatch_holds_release(area);
    rt_error_kept_lock_release(area);
    os_signal_reset();
    rt_run_unit_stop(exit_code_signal, rt_stop_signal);
    // Only an exit routine that returns (a test's) comes back here.
    plat_process_end_now(exit_code_signal);
}

int rt_signal_default(int signal)
{
    const bool initialised = __atomic_load_n(&_kQinit, __ATOMIC_ACQUIRE) != 0;
    rt_thread_area* area = rt_thread_area_key_open() ? rt_thread_area_peek() : nullptr;
    // With no area, and no way yet to make one, the termination procedures are passed over and the
    // process is stopped directly.
    if (!area && (!initialised || !rt_thread_area_key_open())) {
        rt_run_unit_stop(exit_code_signal, rt_stop_signal);
        plat_process_end_now(exit_code_signal);
    }
    if (!area)
        area = rt_thread_area_current();   // made with its debugger link
    // The pending word holds a single number, so a later signal replaces an earlier one: 2
    // followed by 15 leaves 15.
    if (area->signal_defer_count) {
        area->signal_pending = uint32_t(signal);
        return 0;
    }
    rt_signal_end_run_unit(area, signal, 0);
}

void rt_signal_handlers_start()
{
    fh_position_lock_make();
    // Console interrupts are taken, and not held: the interrupt-key word
    // keeps its hold bits as they are (clear from the start).
    os_console_routing_on();
}

void rt_signal_run_unit_hook_start()
{
    // Without this registration, the handlers of an ended run unit would stay in the lists.
    rt_proc_list_add(run_unit_ended, rt_proc_list_run_unit_end, rt_signal_run_unit_end_priority,
                     run_unit_end_identifier);
}

void rt_signal_handlers_end()
{
    // The lists have no matching start step, because each is made by its signal's first
    // registration.
    for (int s = 1; s < rt_signal_lists; ++s)
        rt_plist_destroy(&lists[s]);
    fh_position_lock_delete();
}

__attribute__((constructor(os_hook_priority))) static void offer_signal_chain()
{
    // These two words lead to the untraced routines, not to the exported calls.
    os_signal_needs.handler_add = handler_add_need;
    os_signal_needs.handler_remove = remove_handle;
    os_signal_needs.signal_default = rt_signal_default;
    os_signal_needs.handler_chain_reset = rt_signal_chain_reset;
}
