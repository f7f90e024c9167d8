// The signal-handler chain: refusals, rank order and the walk's stop, the
// numeric-control state around fault handlers, handlers of a run unit at
// its end, the default action, and deferred regions with their locks.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "exec/exit_procs.h"
#include "exec/signal_handlers.h"
#include "kernel/process_callbacks.h"
#include "kernel/run_time_errors.h"
#include "kernel/run_unit_record.h"
#include "kernel/tunables.h"
#include "loader/dynamic_link_modules.h"
#include "loader/load_table.h"
#include "platform/jump.h"
#include "platform/lock.h"
#include "platform/numeric_control.h"
#include "support/fake_tracer_session.h"
#include "support/raise_captured.h"
#include "support/side_thread.h"

namespace {

std::vector<int> calls;
int seen_value;

template <int tag, int answer = 1>
int handler(int, int value)
{
    calls.push_back(tag);
    seen_value = value;
    return answer;
}

int ends_by_default(int signal, int) { return rt_signal_default(signal); }

// Runs a body; a run-unit stop inside it comes back here. True when it did.
__attribute__((noinline)) bool stops(const std::function<void()>& body)
{
    rt_thread_area* volatile area = rt_thread_area_current();
    if (plat_jump_save(&area->stop_point) == 0) {
        area->stop_point_active = 1;
        body();
        area->stop_point_active = 0;
        return false;
    }
    return true;
}

class SignalHandlers : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(cobinit(), 0);
        area = rt_thread_area_current();
        // Start from empty lists: the signal layer's defaults end the run unit.
        rt_signal_handlers_end();
        fh_position_lock_make();
        calls.clear();
        seen_value = -1;
    }
    void TearDown() override
    {
        area->thread_flags &= ~(uint32_t(rt_thread_flags_signal_error) | rt_thread_flags_run_unit_scope);
        area->run_unit = nullptr;
        area->console_lock = nullptr;
        rt_signal_handlers_end();
        fh_position_lock_make();
    }
    rt_thread_area* area = nullptr;
};

void regime_set(int signal, uint32_t value)
{
    rt_tunable_store(rt_tunables_block, &rt_tunable_table[tn_signal_regime], uint32_t(signal), value);
}

TEST_F(SignalHandlers, RefusedRegistrations)
{
    struct refused {
        int scope, signal;
        const char* why;
    } cases[] = {
        {2, 15, "scope flag above 1"}, {-1, 15, "negative scope flag"}, {1, 0, "signal 0"},
        {1, 23, "signal above 22"},    {0, -4, "negative signal"},
    };
    for (const refused& c : cases)
        EXPECT_EQ(cobaddsighandler(c.scope, c.signal, 100, handler<1>), nullptr) << c.why;
    EXPECT_EQ(cobpostsighandler(23, 100, handler<1>), nullptr);
    EXPECT_EQ(cobaddsighandler(1, 15, 100, nullptr), nullptr) << "no handler";

    regime_set(15, 2);
    EXPECT_EQ(cobpostsighandler(15, 100, handler<1>), nullptr) << "regime 2";
    EXPECT_EQ(cobaddsighandler(1, 15, 100, handler<1>), nullptr) << "regime 2";
    regime_set(15, 0);

    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &ignore, &before);
    EXPECT_EQ(cobpostsighandler(15, 100, handler<1>), nullptr) << "the host ignores it";
    sigaction(SIGTERM, &before, nullptr);
    EXPECT_EQ(rt_signal_has_handlers(15), 0);

    EXPECT_NE(cobpostsighandler(15, 100, handler<1>), nullptr);
    EXPECT_EQ(cobpostsighandler(15, 100, rt_signal_dispatch), nullptr)
        << "the dispatcher itself only routes";
    EXPECT_EQ(rt_signal_has_handlers(15), 1);
}

TEST_F(SignalHandlers, DispatchRunsHandlersByRankAndStopsAtAZero)
{
    EXPECT_EQ(rt_signal_dispatch(15, 0), 0) << "no handler";
    void* a = cobpostsighandler(15, 10, handler<1>);    // rank 245
    cobpostsighandler(15, 200, handler<2>);             // rank 55
    cobpostsighandler(15, 300, handler<3>);             // rank 0
    cobaddsighandler(1, 15, 127, handler<4>);           // rank 128
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(rt_signal_dispatch(15, 77), 1);
    EXPECT_EQ(calls, (std::vector<int>{3, 2, 4, 1}));
    EXPECT_EQ(seen_value, 77);

    calls.clear();
    EXPECT_NE(cobpostsighandler(15, 250, handler<1>), nullptr) << "moved to rank 5";
    rt_signal_dispatch(15, 0);
    EXPECT_EQ(calls, (std::vector<int>{3, 1, 2, 4}));

    calls.clear();
    cobpostsighandler(15, 150, handler<9, 0>);   // rank 105 answers 0
    EXPECT_EQ(rt_signal_dispatch(15, 0), 1);
    EXPECT_EQ(calls, (std::vector<int>{3, 1, 2, 9})) << "nothing behind a handler that answered 0";

    calls.clear();
    EXPECT_EQ(rt_signal_dispatch(8, 0), 0) << "each signal has its own list";
    EXPECT_TRUE(calls.empty());
}

TEST_F(SignalHandlers, RemovalByHandle)
{
    void* first = cobpostsighandler(11, 100, handler<1>);
    ASSERT_NE(first, nullptr);
    cobremovesighandler(first);
    EXPECT_EQ(rt_signal_has_handlers(11), 0);
    void* second = cobpostsighandler(11, 100, handler<1>);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first) << "a handle is never that of an earlier entry";
    cobremovesighandler(first);   // stale: names nothing
    cobremovesighandler(nullptr);
    int local = 0;
    cobremovesighandler(&local);  // unknown: never read
    EXPECT_EQ(rt_signal_has_handlers(11), 1);
    cobremovesighandler(second);
    EXPECT_EQ(rt_signal_has_handlers(11), 0);
}

// A handler that leaves the processor's rounding changed.
int changes_rounding(int, int)
{
    plat_numeric_control c;
    plat_numeric_control_save(&c);
    c.x87_control = uint16_t((c.x87_control & ~0x0C00) | 0x0C00);   // toward zero
    c.mxcsr = (c.mxcsr & ~0x6000u) | 0x6000u;
    plat_numeric_control_restore(&c);
    return 1;
}

TEST_F(SignalHandlers, NumericControlIsKeptAroundHandlersOfFaultSignals)
{
    struct row {
        int signal;
        bool kept;
    } rows[] = {{4, true}, {8, true}, {11, true}, {15, false}, {2, false}};
    plat_numeric_control before;
    plat_numeric_control_save(&before);
    for (const row& r : rows) {
        ASSERT_NE(cobpostsighandler(r.signal, 100, changes_rounding), nullptr) << r.signal;
        EXPECT_EQ(rt_signal_dispatch(r.signal, 0), 1);
        plat_numeric_control after;
        plat_numeric_control_save(&after);
        plat_numeric_control_restore(&before);
        EXPECT_EQ(after.x87_control == before.x87_control, r.kept) << r.signal;
        EXPECT_EQ(after.mxcsr == before.mxcsr, r.kept) << r.signal;
    }
}

TEST_F(SignalHandlers, RunUnitHandlersGoAtItsEndProcessHandlersStay)
{
    run_unit_record* record = rt_run_unit_record_create();
    ASSERT_NE(record, nullptr);
    area->thread_flags |= rt_thread_flags_own_run_unit;
    area->run_unit = record;
    void* own = cobaddsighandler(0, 15, 100, handler<1>);
    void* process = cobaddsighandler(1, 15, 90, handler<2>);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(cobaddsighandler(1, 15, 100, handler<1>), nullptr) << "the routine is the run unit's";
    rt_signal_dispatch(15, 0);
    EXPECT_EQ(calls, (std::vector<int>{1, 2})) << "inside the run unit: both";
    area->thread_flags &= ~rt_thread_flags_run_unit_scope;
    area->run_unit = nullptr;
    calls.clear();
    rt_signal_dispatch(15, 0);
    EXPECT_EQ(calls, (std::vector<int>{2})) << "outside it: the process's only";

    struct event_case {
        uint32_t flags;
        int after;   // handlers left
    } events[] = {{rt_run_unit_event_internal, 2}, {0, 1}};
    for (const event_case& e : events) {
        rt_run_unit_event event{record, e.flags};
        rt_proc_list_run(area, rt_proc_list_run_unit_end, &event);
        calls.clear();
        area->thread_flags |= rt_thread_flags_own_run_unit;
        area->run_unit = record;
        rt_signal_dispatch(15, 0);
        area->thread_flags &= ~rt_thread_flags_run_unit_scope;
        area->run_unit = nullptr;
        EXPECT_EQ(int(calls.size()), e.after) << "event flags " << e.flags;
    }
    EXPECT_EQ(calls, (std::vector<int>{2}));
    rt_run_unit_record_free(record);
}

TEST_F(SignalHandlers, EarlyTidyEmptiesEveryList)
{
    for (int s : {1, 4, 15, 22})
        cobpostsighandler(s, 10, handler<1>);
    rt_signal_handlers_end();
    for (int s = 0; s < rt_signal_lists; ++s) {
        EXPECT_EQ(rt_signal_list(s), nullptr) << s;
        EXPECT_EQ(rt_signal_has_handlers(s), 0) << s;
    }
}

int exit_proc_runs;
void exit_proc() { ++exit_proc_runs; }

TEST_F(SignalHandlers, DefaultActionRunsTheTerminationAndEndsTheRunUnitWith16)
{
    exit_proc_runs = 0;
    void* proc = cobaddexitproc(1, 200, exit_proc);   // rank 55: a termination procedure
    ASSERT_NE(cobpostsighandler(15, 127, ends_by_default), nullptr);
    area->exit_code = 0;
    EXPECT_TRUE(stops([] { rt_signal_dispatch(15, 0); }));
    EXPECT_EQ(area->exit_code, 16u);
    EXPECT_EQ(exit_proc_runs, 1);
    // Nothing of the dispatch is left held: the list, the error lock.
    EXPECT_EQ(rt_signal_list(15)->owner, 0u);
    EXPECT_EQ(area->signal_dispatch_holds, 0u);
    side_thread other([] {
        rt_error_lock_enter();
        rt_error_lock_leave();
        cobpostsighandler(15, 10, handler<5>);
    });
    EXPECT_TRUE(other.finished_within(5000));
    cobremoveexitproc(proc);
}

TEST_F(SignalHandlers, DefaultActionRaises249WhenTheThreadAsksForIt)
{
    area->thread_flags |= rt_thread_flags_signal_error;
    std::string message = raise_captured([] { rt_signal_default(15); });
    area->thread_flags &= ~rt_thread_flags_signal_error;
    EXPECT_NE(message.find("249"), std::string::npos) << message;
    EXPECT_NE(message.find("(Signal 15)"), std::string::npos) << message;
}

TEST_F(SignalHandlers, ASignalInNestedRegionsActsAtTheOutermostEnd)
{
    exit_proc_runs = 0;
    void* proc = cobaddexitproc(1, 200, exit_proc);
    ASSERT_NE(cobpostsighandler(15, 127, ends_by_default), nullptr);

    // A region without a signal ends normally.
    rt_signal_defer_begin(area, 1);
    rt_signal_defer_end(area, 1);
    EXPECT_EQ(area->signal_defer_count, 0u);

    area->exit_code = 0;
    rt_signal_defer_begin(area, 0);
    rt_signal_defer_begin(area, 1);
    EXPECT_EQ(rt_signal_dispatch(15, 0), 1);
    EXPECT_EQ(area->signal_pending, 15u);
    EXPECT_EQ(exit_proc_runs, 0);
    EXPECT_FALSE(stops([this] { rt_signal_defer_end(area, 1); })) << "the inner end";
    EXPECT_EQ(area->signal_pending, 15u);
    EXPECT_TRUE(stops([this] { rt_signal_defer_end(area, 0); })) << "the outermost end";
    EXPECT_EQ(area->signal_pending, 0u);
    EXPECT_EQ(area->signal_defer_count, 0u);
    EXPECT_EQ(area->exit_code, 16u);
    EXPECT_EQ(exit_proc_runs, 1);
    // The termination kept the error lock; the stop that resumes gives it back.
    side_thread other([] {
        rt_error_lock_enter();
        rt_error_lock_leave();
    });
    EXPECT_TRUE(other.finished_within(5000));

    // An end without a begin changes nothing.
    rt_signal_defer_end(area, 1);
    EXPECT_EQ(area->signal_defer_count, 0u);
    rt_signal_defer_begin(area, 0);
    EXPECT_EQ(area->signal_defer_count, 1u);
    rt_signal_defer_end(area, 0);
    cobremoveexitproc(proc);
}

// One of the region's locks, taken and let go from any thread.
struct region_lock {
    const char* name;
    std::function<void()> enter, leave;
};

// Whether each lock can be had by another thread within the time.
std::vector<bool> free_elsewhere(const std::vector<region_lock>& locks, std::vector<std::unique_ptr<side_thread>>& keep,
                                 int ms)
{
    for (const region_lock& l : locks)
        keep.push_back(std::make_unique<side_thread>([l] {
            l.enter();
            l.leave();
        }));
    std::vector<bool> answer;
    for (auto& t : keep)
        answer.push_back(t->finished_within(ms));
    return answer;
}

TEST_F(SignalHandlers, RegionsReleaseExactlyWhatTheirBeginTook)
{
    static plat_lock console;
    plat_lock_init(&console);
    area->console_lock = &console;
    const std::vector<region_lock> locks = {
        {"load table", kQt_ld_tab_atomic_start, kQt_ld_tab_atomic_end},
        {"modules", ld_modules_lock, ld_modules_unlock},
        {"file position", [] { fh_position_lock_enter(); }, fh_position_lock_leave},
        {"console", [] { plat_lock_enter(&console); }, [] { plat_lock_leave(&console); }},
        {"error", [] { rt_error_lock_enter(); }, rt_error_lock_leave},
    };
    struct region_case {
        int begin_flag, end_flag;
        uint32_t state_at_begin, state_at_end;
    } cases[] = {
        {1, 1, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 1}, {1, 1, 1, 0}, {0, 1, 1, 0}, {0, 0, 0, 3},
    };
    for (const region_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "begin " << c.begin_flag << " end " << c.end_flag << " state "
                                        << c.state_at_begin << " then " << c.state_at_end);
        // The test's own hold of each lock must outlive the region.
        for (const region_lock& l : locks)
            l.enter();
        area->termination_state = c.state_at_begin;
        rt_signal_defer_begin(area, c.begin_flag);
        area->termination_state = c.state_at_end;
        rt_signal_defer_end(area, c.end_flag);
        area->termination_state = 0;
        EXPECT_EQ(area->signal_defer_taken, 0u);
        std::vector<std::unique_ptr<side_thread>> probes;
        std::vector<bool> early = free_elsewhere(locks, probes, 50);
        for (size_t i = 0; i < locks.size(); ++i)
            EXPECT_FALSE(early[i]) << locks[i].name << " was released once too often";
        for (const region_lock& l : locks)
            l.leave();
        for (size_t i = 0; i < locks.size(); ++i)
            EXPECT_TRUE(probes[i]->finished_within(5000)) << locks[i].name << " is still held";
    }
    area->console_lock = nullptr;
}

TEST_F(SignalHandlers, TheOutermostBeginTakesTheLocksOnce)
{
    rt_signal_defer_begin(area, 1);
    EXPECT_EQ(area->signal_defer_taken, uint32_t(rt_defer_took_load_table | rt_defer_took_modules |
                                                 rt_defer_took_fh_position | rt_defer_took_console |
                                                 rt_defer_took_error_lock))
        << "the area's console lock is the default screen's";
    auto* console = static_cast<plat_lock*>(area->console_lock);
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(plat_lock_own_depth(&fh_position_lock.cs), 1u);
    EXPECT_EQ(plat_lock_own_depth(console), 1u);
    rt_signal_defer_begin(area, 1);
    EXPECT_EQ(plat_lock_own_depth(&fh_position_lock.cs), 1u) << "an inner begin takes nothing";
    EXPECT_EQ(plat_lock_own_depth(console), 1u);
    rt_signal_defer_end(area, 1);
    EXPECT_EQ(plat_lock_own_depth(&fh_position_lock.cs), 1u);
    rt_signal_defer_end(area, 1);
    EXPECT_EQ(plat_lock_own_depth(&fh_position_lock.cs), 0u);
    EXPECT_EQ(plat_lock_own_depth(console), 0u);
}

// The API events of the three routines, and event 252 of a pending signal
// at a region's end.
TEST_F(SignalHandlers, TraceEvents)
{
    fake_tracer_session t;
    ASSERT_NE(t.fake, nullptr);
    t.start(0, "API");
    struct seen {
        uint32_t event, routine;
        std::vector<uint32_t> words;
    };
    auto since = [&](uint32_t from) {
        std::vector<seen> out;
        for (uint32_t i = from; i < t.fake->emitted; ++i) {
            const fake_event& e = t.fake->events[i % 64];
            seen s{e.event, 0, {}};
            if (e.count)
                memcpy(&s.routine, e.items[0].bytes, 4);
            for (uint32_t k = 1; k < e.count; ++k)
                s.words.push_back(e.items[k].word);
            out.push_back(s);
        }
        return out;
    };
    auto handler_word = uint32_t(uintptr_t(reinterpret_cast<void*>(handler<1>)));

    uint32_t from = t.fake->emitted;
    void* post = cobpostsighandler(15, 100, handler<1>);
    std::vector<seen> got = since(from);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].event, 0x38u);
    EXPECT_EQ(got[0].routine, 156u);
    EXPECT_EQ(got[0].words, (std::vector<uint32_t>{15, 100, handler_word}));
    EXPECT_EQ(got[1].event, 0x39u);
    EXPECT_EQ(got[1].routine, 156u);
    EXPECT_EQ(got[1].words, (std::vector<uint32_t>{uint32_t(uintptr_t(post))}));

    from = t.fake->emitted;
    void* add = cobaddsighandler(1, 8, 7, handler<1>);
    got = since(from);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].routine, 175u);
    EXPECT_EQ(got[0].words, (std::vector<uint32_t>{1, 8, 7, handler_word}));
    EXPECT_EQ(got[1].routine, 175u);
    EXPECT_EQ(got[1].words, (std::vector<uint32_t>{uint32_t(uintptr_t(add))}));

    from = t.fake->emitted;
    cobremovesighandler(add);
    got = since(from);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].routine, 158u);
    EXPECT_EQ(got[0].words, (std::vector<uint32_t>{uint32_t(uintptr_t(add))}));
    EXPECT_EQ(got[1].event, 0x39u);
    EXPECT_EQ(got[1].routine, 158u);

    ASSERT_NE(cobpostsighandler(15, 127, ends_by_default), nullptr);
    rt_signal_defer_begin(area, 0);
    rt_signal_dispatch(15, 0);
    from = t.fake->emitted;
    EXPECT_TRUE(stops([this] { rt_signal_defer_end(area, 0); }));
    bool found = false;
    for (uint32_t i = from; i < t.fake->emitted; ++i) {
        const fake_event& e = t.fake->events[i % 64];
        if (e.event != 252)
            continue;
        found = true;
        EXPECT_EQ(e.level, 3u);
        ASSERT_EQ(e.count, 1u);
        EXPECT_EQ(e.items[0].length, 4u);
        EXPECT_EQ(memcmp(e.items[0].bytes, "\0\0\0\x0f", 4), 0) << "the signal, big-endian";
    }
    EXPECT_TRUE(found);
}

} // namespace
