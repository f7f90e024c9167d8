// Signal tables, routing, the catcher, the default callbacks, re-arming
// and the console control handler. An entry's in-handler flag is changed
// only by atomic exchange, so two deliveries never both run its callback.
#include "os/signals.h"
#include <stdlib.h>
#include <string.h>
#include "os/exception_report.h"
#include "os/library_attach.h"
#include "os/os_error.h"
#include "platform/signal_delivery.h"

// Turns caught Linux signals into calls of callbacks kept by library signal number. Faults go
// through on_fault to the table of the faulting thread; other signals go through on_async, either
// to the shared console table by way of os_console_ctrl_handler or to the table of the thread that
// ran os_signal_init. A callback that answers non-zero has dealt with the signal, and 0 leads to
// the signal's default action. A callback that jumps away leaves its entry marked as in its
// handler until os_signal_reset clears it. The routine words filled by other layers are tested for
// null before use.
std::atomic<uint32_t> os_interrupt_key_state;
os_signal_needs_t os_signal_needs;
os_signal_kernel_t os_signal_kernel;
uint32_t os_error_mode_word;

namespace {

// in_handler is 1 while the callback runs. It stays 1 when the callback raises an error instead of
// returning, which is how os_signal_reset knows what to re-arm.
struct signal_entry {
    std::atomic<os_signal_callback> callback;
    std::atomic<uint8_t> in_handler;
};

struct signal_table {
    signal_entry entries[os_signal_count];
};

int sigterm_default(int signal, int value);
int sigill_default(int signal, int value);
int sigfpe_default(int signal, int value);
int sigsegv_default(int signal, int value);

os_signal_callback default_callback(int signal)
{
    switch (signal) {
    case os_sigint:
    case os_sigterm:
    case os_sigbreak:
    case os_sigabrt:
        return sigterm_default;
    case os_sigill:
        return sigill_default;
    case os_sigfpe:
        return sigfpe_default;
    case os_sigsegv:
        return sigsegv_default;
    default:
        return nullptr;
    }
}

// One table for the whole process: a callback stored here by any thread serves console events
// whichever thread set it.
signal_table console_table;
// The table of the thread that ran os_signal_init: signals that are not
// faults run its callbacks on the signal thread.
std::atomic<signal_table*> init_table;
// The registrations of the default callbacks, by signal.
void* kept[os_signal_count];
std::atomic<bool> console_routing;

// The switch-change node, laid out as the switch module's observer.
struct switch_node {
    switch_node* next;
    void (*routine)(void* node);
};
// Static because its address is handed to switch_register and the same address is needed again by
// switch_deregister.
switch_node error_mode_node = {nullptr, os_error_mode_proc};

bool console_signal(int signal) { return signal == os_sigint || signal == os_sigbreak || signal == os_sigabrt; }
bool fault_signal(int signal) { return signal == os_sigill || signal == os_sigfpe || signal == os_sigsegv; }

// Null when there is no area or the kernel has not filled the word, so callers need to test only
// the result.
os_signal_area_words* words_of(rt_thread_area* area)
{
    return area && os_signal_kernel.words_of ? os_signal_kernel.words_of(area) : nullptr;
}

os_signal_area_words* own_words()
{
    return words_of(os_signal_kernel.area_current ? os_signal_kernel.area_current() : nullptr);
}

os_signal_area_words* own_words_peek()
{
    return words_of(os_signal_kernel.area_peek ? os_signal_kernel.area_peek() : nullptr);
}

signal_table* table_of(os_signal_area_words* w) { return w ? static_cast<signal_table*>(w->signal_table) : nullptr; }

// The area's table, made when it has none; null when memory runs out.
signal_table* table_made(os_signal_area_words* w)
{
    if (!w)
        return nullptr;
    // The zeroed memory gives null callbacks and clear flags; fill_defaults or route puts the
    // callbacks in. os_signal_thread_tidy releases it with free.
    if (!w->signal_table)
        w->signal_table = calloc(1, sizeof(signal_table));
    return table_of(w);
}

// Overwrites callbacks set earlier but leaves the in-handler flags alone, so refilling a table
// during a callback does not lose the fact that it is running.
void fill_defaults(signal_table* t)
{
    for (int s = 0; s < os_signal_count; ++s)
        t->entries[s].callback.store(default_callback(s));
}

// Every Linux signal that stands for a library number (SIGSEGV and SIGBUS
// for 11).
template <typename F> void for_each_host(int signal, F f)
{
    size_t count;
    const plat_signal_row* rows = plat_signal_rows(&count);
    for (size_t i = 0; i < count; ++i)
        if (signal != 0 && rows[i].library == signal)
            f(rows[i].host);
}

void install_catcher(int signal)
{
    // An overflowed stack cannot hold the handler's frame, so faults need an alternate stack.
    // Linux keeps that stack per thread, so this serves only the calling thread.
    if (fault_signal(signal))
        plat_signal_alt_stack();
    for_each_host(signal, [](int host) { plat_signal_catch(host); });
}

void route(signal_table* t, int signal, os_signal_callback callback)
{
    // These numbers go to the thread's table, console signals go to the shared one, and a number
    // in neither group is ignored. No catcher is installed for the console group here;
    // os_console_routing_on does that.
    if (signal == 1 || (signal >= 3 && signal <= 20)) {
        signal_entry& e = t->entries[signal];
        e.callback.store(callback);
        // While the callback is running only the callback word changes; os_signal_reset installs
        // the catcher again afterwards.
        if (!e.in_handler.load())
            install_catcher(signal);
    } else if (console_signal(signal)) {
        console_table.entries[signal].callback.store(callback);
    }
}

uint32_t regime_element(uint32_t index)
{
    return os_signal_kernel.regime_get ? os_signal_kernel.regime_get(index) : 0;
}

void regime_leave_alone(int signal)
{
    // 2 is the value for which os_signal_ignored answers true and register_defaults does no direct
    // routing.
    if (os_signal_kernel.regime_set)
        os_signal_kernel.regime_set(uint32_t(signal), 2);
}

// Whether the host process has its own handler for a library signal.
bool host_has_handler(int signal)
{
    bool own = false;
    for_each_host(signal, [&](int host) { own = own || plat_signal_disposition(host) == plat_disposition_other; });
    return own;
}

// Step 3 of the set-up: the default callbacks of the calling thread,
// registered with the handler chain (or routed straight when there is none).
void register_defaults(signal_table* t, bool keep)
{
    for (int s = 1; s < os_signal_count; ++s) {
        os_signal_callback cb = default_callback(s);
        if (!cb)
            continue;
        // Regime 1, for the signal itself or for all through element 0, gives way to the host.
        // With element 0 at 1, a console signal is always given up, while SIGFPE is given up only
        // if the host has its own handler; giving up turns the signal's element to 2.
        if (regime_element(uint32_t(s)) == 1 || regime_element(0) == 1) {
            if (console_signal(s) || host_has_handler(s)) {
                regime_leave_alone(s);
                continue;
            }
        }
        if (os_signal_needs.handler_add) {
            void* handle = os_signal_needs.handler_add(1, s, 127, cb);
            // Only the first handle for a signal is kept, for os_signal_term to remove.
            if (keep && !kept[s])
                kept[s] = handle;
        } else if (os_signal_regime(s) != 2) {
            route(t, s, cb);
        }
    }
}

bool trace_wanted() { return os_signal_kernel.trace_wanted && os_signal_kernel.trace_wanted(); }

void trace_catch(int signal)
{
    if (!trace_wanted() || !os_signal_kernel.trace_signal)
        return;
    rt_thread_area* area = os_signal_kernel.area_peek ? os_signal_kernel.area_peek() : nullptr;
    uint32_t defer = area && os_signal_kernel.defer_word ? os_signal_kernel.defer_word(area) : 0;
    os_signal_kernel.trace_signal(uint32_t(signal), defer);
}

// The catcher's steps with a table: flag, trace, callback, and else the
// signal's default action.
void catch_with(signal_table* t, int signal, int host)
{
    // A number outside the table gives a null entry, and the signal then goes from the trace
    // straight to its default action.
    signal_entry* e = t && signal >= 1 && signal < os_signal_count ? &t->entries[signal] : nullptr;
    // SIGSEGV is never flagged: a further fault has to reach sigsegv_default, whose count decides
    // what happens.
    if (e && signal != os_sigsegv)
        e->in_handler.store(1);
    trace_catch(signal);
    os_signal_callback cb = e ? e->callback.load() : nullptr;
    if (cb) {
        int handled = cb(signal, 0);
        // Reached only when the callback returns; after a jump the flag stays set.
        if (signal != os_sigsegv)
            e->in_handler.store(0);
        if (handled)
            return;
    } else if (e) {
        e->in_handler.store(0);
    }
    plat_signal_default_action(host);
}

// A kernel fault, on the faulting thread's alternate stack.
void on_fault(const plat_fault* fault)
{
    os_signal_area_words* w = own_words_peek();
    signal_table* t = table_of(w);
    int signal = fault->library_signal;
    if (!t || signal <= 0 || signal >= os_signal_count) {
        plat_signal_default_action(fault->host_signal);
        return;
    }
    // Returning from a SIGILL or SIGFPE fault re-runs the instruction: a
    // second one inside its callback ends the process.
    if (signal != os_sigsegv && t->entries[signal].in_handler.load()) {
        plat_signal_default_action(fault->host_signal);
        return;
    }
    // The filter sees the fault before the callback does. The record and context are locals, so
    // the pointers hold only during the call.
    if (w->main_entry) {
        os_exception_record record;
        os_exception_context context;
        os_exception_from_fault(fault, &record, &context);
        os_exception_pointers pointers = {&record, &context};
        kQ_exception_filter(&pointers);
    }
    // The callback may leave by a non-local jump, which would leave the
    // signal blocked; the in-handler flag guards it instead.
    plat_signal_unblock(fault->host_signal);
    catch_with(t, signal, fault->host_signal);
}

// Any other caught signal, on the signal thread.
void on_async(int host)
{
    const plat_signal_row* row = plat_signal_row_of_host(host);
    if (!row)
        return;
    // A row with an event number of 0 or more is a console signal and never reaches init_table.
    if (row->console_event >= 0) {
        if (!os_console_ctrl_handler(uint32_t(row->console_event)))
            plat_signal_default_action(host);
        return;
    }
    signal_table* t = init_table.load();
    int signal = row->library;
    // A signal whose entry is in its handler is dropped.
    if (t && t->entries[signal].in_handler.load())
        return;
    catch_with(t, signal, host);
}

int sigterm_default(int signal, int)
{
    return os_signal_needs.signal_default ? os_signal_needs.signal_default(signal) : 0;
}

[[noreturn]] void raise_with_signal(int error_number, int signal)
{
    // os_raise is the fallback, reached when the word is null or its routine returns.
    if (os_signal_kernel.error_signal)
        os_signal_kernel.error_signal(error_number, signal);
    os_raise(error_number);
}

[[noreturn]] void raise_plain(int error_number)
{
    if (os_signal_kernel.execerr)
        os_signal_kernel.execerr(error_number);
    os_raise(error_number);
}

int sigill_default(int signal, int) { raise_with_signal(rts_error_illegal_instruction, signal); }

int sigfpe_default(int, int) { raise_plain(rts_error_arithmetic_fault); }

int sigsegv_default(int signal, int)
{
    os_signal_area_words* w = own_words();
    // The count runs on until os_signal_reset zeroes it. Three faults without a reset give 1
    // (error raised with the signal), 2 (plain error) and 3 (default action). Without an area
    // there is nowhere to count, so each fault is treated as the first.
    uint32_t count = w ? ++w->memory_fault_count : 1;
    if (count == 1)
        raise_with_signal(rts_error_memory_access, signal);
    if (count == 2)
        raise_plain(rts_error_memory_access);
    // From the third fault on, returning would re-run the faulting
    // instruction for ever: SIGSEGV's default action ends the process.
    plat_signal_default_action(plat_signal_host_of(os_sigsegv));
    return 0;
}

void routines_installed()
{
    static std::atomic<bool> done;
    // The exchange lets one caller through, however many threads start at once.
    if (!done.exchange(true))
        plat_signal_routines(on_fault, on_async);
}

} // namespace

os_signal_callback os_signal_default_callback(int signal) { return default_callback(signal); }

bool os_runtime_initialised()
{
    return os_hooks.init_word && __atomic_load_n(os_hooks.init_word, __ATOMIC_ACQUIRE) != 0;
}

uint32_t os_signal_regime(int signal)
{
    // A non-zero element 0 overrides the signal's own. With element 0 at 0 and the signal's at 2
    // the answer is 2; with element 0 at 1 it is 1 for every signal.
    uint32_t all = regime_element(0);
    if (all != 0 || signal <= 0 || signal >= os_signal_count)
        return all;
    return regime_element(uint32_t(signal));
}

bool os_signal_ignored(int signal)
{
    if (os_signal_regime(signal) == 2)
        return true;
    bool ignored = false;
    for_each_host(signal, [&](int host) { ignored = ignored || plat_signal_disposition(host) == plat_disposition_ignore; });
    return ignored;
}

void os_error_mode_proc(void*)
{
    // Mode 0 gives 0x8000 and mode 3 gives 0x8003; an unfilled word counts as mode 0.
    uint8_t mode = os_signal_kernel.error_mode ? os_signal_kernel.error_mode() : 0;
    uint32_t word = 0x8000;   // no open-file error box
    if (mode & 0x01)
        word |= 0x0001;   // fail critical errors
    if (mode & 0x02)
        word |= 0x0002;   // no fault error box
    __atomic_store_n(&os_error_mode_word, word, __ATOMIC_RELEASE);
}

void os_signal_init()
{
    routines_installed();
    if (os_signal_needs.switch_register)
        os_signal_needs.switch_register(&error_mode_node);
    // Called once directly so that the word is right before any switch changes.
    os_error_mode_proc(&error_mode_node);
    if (os_report_needs.environment_watch)
        os_report_needs.environment_watch();
    // Filled before the thread's table is made, so console events have callbacks even when that
    // fails.
    fill_defaults(&console_table);
    signal_table* t = table_made(own_words());
    if (!t)
        return;
    fill_defaults(t);
    // Published only after the callbacks are in, so on_async never finds a half-filled table here.
    init_table.store(t);
    register_defaults(t, true);
}

void os_signal_term()
{
    if (os_signal_needs.switch_deregister)
        os_signal_needs.switch_deregister(&error_mode_node);
    for (int s = 1; s < os_signal_count; ++s) {
        void* handle = kept[s];
        kept[s] = nullptr;
        if (handle && os_signal_needs.handler_remove)
            os_signal_needs.handler_remove(handle);
    }
    if (os_report_needs.environment_unwatch)
        os_report_needs.environment_unwatch();
    // Cleared so that a later os_console_routing_on installs its catchers again.
    console_routing.store(false);
    // The table is only withdrawn, not freed: it still belongs to its thread's area. Later signals
    // find null and take the default action.
    init_table.store(nullptr);
    plat_signal_restore_all();
}

// Like the table part of os_signal_init, but init_table is left as it is, so non-fault signals
// keep going to the initial thread's callbacks.
void os_signal_thread_init(int keep)
{
    routines_installed();
    signal_table* t = table_made(own_words());
    if (!t)
        return;
    fill_defaults(t);
    register_defaults(t, keep != 0);
}

void os_signal_set_callback(int signal, os_signal_callback callback)
{
    if (signal <= 0 || signal >= os_signal_count)
        return;
    routines_installed();
    if (console_signal(signal)) {
        console_table.entries[signal].callback.store(callback);
        return;
    }
    signal_table* t = table_made(own_words());
    if (t)
        route(t, signal, callback);
}

void os_signal_rearm_sync(rt_thread_area* area)
{
    if (!os_runtime_initialised())
        return;
    routines_installed();
    signal_table* t = table_made(words_of(area));
    if (!t)
        return;
    fill_defaults(t);
    for (int s : {int(os_sigill), int(os_sigfpe), int(os_sigsegv)}) {
        // A fault signal with any non-zero regime, or one whose callback is still running, keeps
        // its present disposition.
        if (regime_element(uint32_t(s)) != 0 || t->entries[s].in_handler.load())
            continue;
        install_catcher(s);
    }
}

rt_thread_area* os_signal_reset()
{
    rt_thread_area* area = os_signal_kernel.area_current ? os_signal_kernel.area_current() : nullptr;
    os_signal_area_words* w = words_of(area);
    signal_table* t = table_of(w);
    for (int s = 1; s < os_signal_count && t; ++s) {
        signal_entry& e = t->entries[s];
        // SIGSEGV carries no flag, so it is re-armed every time; the others only when a callback
        // left theirs set. After a SIGFPE callback raised its error, for example, the catcher is
        // installed, the signal unblocked and the flag cleared.
        if (s != os_sigsegv && !e.in_handler.load())
            continue;
        install_catcher(s);
        for_each_host(s, [](int host) { plat_signal_unblock(host); });
        e.in_handler.store(0);
        if (os_signal_needs.handler_chain_reset)
            os_signal_needs.handler_chain_reset(s);
    }
    // The next memory fault counts as the first again.
    if (w)
        w->memory_fault_count = 0;
    return area;
}

int os_signal_reset_guarded(int check)
{
    if (check) {
        signal_table* t = table_of(own_words_peek());
        for (int s = 1; s < os_signal_count; ++s) {
            // Fault flags do not stand in the way, since a flag left by a raised error is just
            // what the reset clears. A running callback of another kind makes the answer 0 and
            // nothing is reset.
            if (fault_signal(s))
                continue;
            if ((t && t->entries[s].in_handler.load()) || console_table.entries[s].in_handler.load())
                return 0;
        }
    }
    os_signal_reset();
    return 1;
}

int os_console_ctrl_handler(uint32_t event)
{
    int index;
    if (event == os_console_ctrl_c || event == os_console_ctrl_break) {
        if (os_signal_regime(os_sigbreak) == 2)
            return 0;
        uint32_t state = os_interrupt_key_state.load();
        for (;;) {
            if (!(state & (os_interrupt_held | os_interrupt_held_break)))
                break;
            // The exchange succeeds only if the state is unchanged. If the hold was lifted
            // meanwhile, the loop sees the new state and the event is dispatched instead of being
            // recorded.
            if (os_interrupt_key_state.compare_exchange_weak(state, state | os_interrupt_arrived))
                return 1;   // recorded, not dispatched
        }
        // Both keys use the os_sigbreak entry, for the regime as well as the callback.
        index = os_sigbreak;
    } else if (event == os_console_logoff) {
        return 0;
    } else {
        index = os_sigabrt;
    }
    // Before initialisation the event is swallowed: 1 keeps on_async from taking the default
    // action.
    if (!os_runtime_initialised())
        return 1;
    signal_entry& e = console_table.entries[index];
    // A second event while the entry is busy counts as handled.
    if (e.in_handler.exchange(1))
        return 1;
    os_signal_callback cb = e.callback.load();
    int handled = cb ? cb(index, 0) : 0;
    e.in_handler.store(0);
    return handled ? 1 : 0;
}

void os_console_routing_on()
{
    routines_installed();
    // A repeated call changes nothing, and the same holds for switching off.
    if (console_routing.exchange(true))
        return;
    for (int event : {int(os_console_ctrl_c), int(os_console_ctrl_break), int(os_console_close)})
        plat_signal_catch(plat_signal_host_of_console(event));
}

void os_console_routing_off()
{
    if (!console_routing.exchange(false))
        return;
    for (int event : {int(os_console_ctrl_c), int(os_console_ctrl_break), int(os_console_close)})
        plat_signal_restore(plat_signal_host_of_console(event));
}

bool os_console_routing_active() { return console_routing.load(); }

void os_signal_thread_tidy(rt_thread_area* area)
{
    os_signal_area_words* w = words_of(area);
    if (!w || !w->signal_table)
        return;
    signal_table* t = table_of(w);
    // A copy, because a failed compare_exchange_strong writes the value it found into its first
    // argument, and t is still needed for free.
    signal_table* expected = t;
    // Clears init_table only if it names this table, and does so before the free so that a signal
    // arriving later cannot load a dangling pointer.
    init_table.compare_exchange_strong(expected, nullptr);
    w->signal_table = nullptr;
    free(t);
    // The alternate stack is the calling thread's, so it is released only when the area is that
    // thread's own.
    if (os_signal_kernel.area_peek && os_signal_kernel.area_peek() == area)
        plat_signal_alt_stack_free();
}
