// The run-unit stop: termination flags by reason, the jump to an armed stop
// point, the exits of cobexit and the abort, the cancel sort comparison,
// busy sections, and message procedures.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <atomic>
#include <thread>
#include <string>
#include <vector>
#include "iface/component_sequencer.h"
#include "kernel/busy.h"
#include "kernel/message_procs.h"
#include "kernel/program_cancel_at_end.h"
#include "kernel/run_time_start.h"
#include "kernel/run_time_state.h"
#include "kernel/run_unit_stop.h"
#include "kernel/start_lists.h"
#include "os/thread_records.h"
#include "platform/module.h"
#include "tests/support/side_thread.h"
#include "tests/support/watchdog.h"

namespace {

class RunUnitStop : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    void TearDown() override { rt_thread_library = library; }
    rt_thread_library_hooks library = rt_thread_library;
};

// Arms the program-level stop point and stops: answers the termination
// flags seen after the jump back, or 0xDEAD when the stop returned.
__attribute__((noinline)) uint32_t stop_at_stop_point(int reason, uint32_t* code)
{
    rt_thread_area* volatile area = rt_thread_area_current();
    area->termination_flags = 0;
    if (plat_jump_save(&area->stop_point) == 0) {
        area->stop_point_active = 1;
        rt_run_stop(code, reason);
        return 0xDEAD;
    }
    return area->termination_flags;
}

} // namespace

TEST_F(RunUnitStop, EachReasonSetsItsTerminationFlagsAndAnArmedStopPointIsJumpedTo)
{
    struct { int reason; uint32_t flags; } cases[] = {
        {1, 0x40}, {2, 0x40}, {3, 0x4}, {4, 0x4}, {5, 0x4}, {9, 0x4}, {6, 0x10}, {8, 0x10}, {7, 0}, {10, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(stop_at_stop_point(c.reason, nullptr), c.flags);
        EXPECT_EQ(rt_thread_area_current()->stop_point_active, 0u);
        // No tidy: the run-time is as it was.
        EXPECT_EQ(_kQinit & 1, 1u);
        EXPECT_EQ(rt_active_byte, 1);
        EXPECT_EQ(rt_component_sequencer.state, uint32_t(rts_started));
    }
}

TEST_F(RunUnitStop, AGivenExitCodeIsTheAreasAndTheThreadLibraryIsTold)
{
    static uint32_t told;
    rt_thread_library.run_unit_end = [](rt_thread_area*, uint32_t code) { told = code; };
    uint32_t code = 42;
    stop_at_stop_point(rt_stop_program, &code);
    EXPECT_EQ(rt_thread_area_current()->exit_code, 42u);
    EXPECT_EQ(told, 42u);
}

namespace {
// Runs when the process exits: the run-time must have been tidied.
void tidied_before_exit()
{
    if (_kQinit != 0 || rt_active_byte != 0)
        _exit(1);
}
} // namespace

TEST_F(RunUnitStop, CobexitTidiesAndExitsWithItsCode)
{
    EXPECT_EXIT(
        {
            exit_after_ms(3000);
            atexit(tidied_before_exit);
            cobexit(7);
            _exit(2);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST_F(RunUnitStop, AbortAndRunUnitStopEndTheProcessWithTheCode)
{
    EXPECT_EXIT(
        {
            atexit(tidied_before_exit);
            rt_run_unit_abort(9);
            _exit(2);
        },
        ::testing::ExitedWithCode(9), "");
    EXPECT_EXIT(
        {
            atexit(tidied_before_exit);
            rt_run_unit_stop(11, rt_stop_program);
            _exit(2);
        },
        ::testing::ExitedWithCode(11), "");
}

// After a tidy another caller of the stop gets the stored exit code.
TEST_F(RunUnitStop, ALaterStopAfterTheTidyAnswersZeroWithTheStoredCode)
{
    EXPECT_EXIT(
        {
            static int exited_with = -1;
            rt_process_exit = [](int code) { exited_with = code; };
            rt_run_unit_stop(5, rt_stop_program);
            uint32_t code = 0;
            int rc = rt_run_stop(&code, rt_stop_cobtidy);
            _exit(exited_with == 5 && rc == 0 && code == 5 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Host threads that call cobtidy together: one of them tidies, the others
// wait for it and answer as for a run-time already tidied; nothing is left
// held, so the next cobinit and round work as the first.
void tidy_from_many_threads(int threads, int rounds)
{
    exit_after_ms(60000);
    static std::atomic<int> tidies;
    static std::vector<rt_list_entry> tidy;
    tidy.assign(rt_tidy_list, rt_tidy_list + rt_tidy_count);
    tidy.insert(tidy.begin(), [](int) { tidies++; });
    tidy.push_back(nullptr);
    rt_component_sequencer.end_routines = tidy.data();
    for (int round = 0; round < rounds; round++) {
        cobinit();
        tidies = 0;
        std::atomic<int> ready{0}, answers{0};
        std::vector<std::thread> callers;
        for (int i = 0; i < threads; i++)
            callers.emplace_back([&] {
                ready++;
                while (ready < threads)
                    sched_yield();
                answers += cobtidy() == 0 ? 1 : 0;
            });
        for (auto& t : callers)
            t.join();
        if (tidies != 1 || answers != threads || _kQinit != 0 || rt_stopping_thread != 0 || rt_init_owner != 0) {
            fprintf(stderr, "round %d: %d tidies, %d answers, init word %u\n", round, tidies.load(),
                    answers.load(), _kQinit);
            _exit(1);
        }
    }
    cobinit();
    _exit(_kQinit == 3 && rt_monitors_exist ? 0 : 1);
}

TEST_F(RunUnitStop, CobtidyFromManyHostThreadsTidiesOnceAndEveryCallReturns)
{
    EXPECT_EXIT(tidy_from_many_threads(4, 60), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(tidy_from_many_threads(16, 20), ::testing::ExitedWithCode(0), "");
}

// The tidy's destroy of the run-time monitors waits for a thread that
// counted itself as using them; once they are gone no use is counted.
void destroy_waits_for_a_user()
{
    exit_after_ms(5000);
    rt_monitors_use use;
    if (!rt_run_time_monitors_use(&use))
        _exit(1);
    side_thread tidy([] { rt_run_time_monitors_destroy(); });
    bool waited = !tidy.finished_within(50);
    rwlock_write(use.run_time);   // still a live monitor
    rwlock_unwrite(use.run_time);
    rt_run_time_monitors_unuse(&use);
    bool gone = tidy.finished_within(2000) && !rt_monitors_exist && !rt_run_time_monitor;
    rt_monitors_use late;
    _exit(waited && gone && !rt_run_time_monitors_use(&late) && !late.run_time ? 0 : 1);
}

TEST_F(RunUnitStop, TheMonitorsAreDestroyedOnlyOnceNoThreadUsesThem)
{
    EXPECT_EXIT(destroy_waits_for_a_user(), ::testing::ExitedWithCode(0), "");
}

// The process ends with the code cobexit is given, from whichever thread it
// is called, and no error is reported on the way out.
TEST_F(RunUnitStop, CobexitEndsTheProcessWithItsCodeFromEveryKindOfThread)
{
    struct { const char* thread; void (*call)(); } cases[] = {
        {"main", [] { cobexit(17); }},
        {"host", [] {
             std::thread([] { cobexit(17); }).join();
         }},
        {"run-time", [] {
             os_thread_record* r = nullptr;
             os_thread_start(&r, [](void*) { cobexit(17); return 0; }, nullptr, 0);
             uint32_t code = 0;
             os_thread_join(r, &code);
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.thread);
        EXPECT_EXIT(
            {
                exit_after_ms(5000);
                c.call();
                _exit(2);
            },
            ::testing::ExitedWithCode(17), "^$");
    }
}

TEST_F(RunUnitStop, ASecondCancelSortComparisonIsAnInternalFailure)
{
    auto compare = [](const void*, const void*) { return 0; };
    EXPECT_EXIT(
        {
            kQt_rt_register_cancel_sort_comparison(compare);
            kQt_rt_register_cancel_sort_comparison(compare);
            _exit(0);
        },
        ::testing::ExitedWithCode(32), "error code: 200,");
    // The tidy forgets it: the next run may register one again.
    EXPECT_EXIT(
        {
            static rt_cancel_comparison handed;
            rt_end_cancel = [](uint32_t message, rt_cancel_comparison c) {
                if (message == 32)
                    handed = c;
            };
            kQt_rt_register_cancel_sort_comparison(compare);
            cobtidy();
            cobinit();
            kQt_rt_register_cancel_sort_comparison(compare);
            _exit(handed == compare ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(RunUnitStop, BusySectionsOnTwoThreadsDoNotDeadlock)
{
    uint32_t before = rt_busy_count;
    auto sections = [] {
        for (int i = 0; i < 2000; i++) {
            rt_busy_enter();
            rt_busy_enter();
            rt_busy_leave();
            rt_busy_leave();
        }
    };
    side_thread a(sections), b(sections);
    EXPECT_TRUE(a.finished_within(3000));
    EXPECT_TRUE(b.finished_within(3000));
    EXPECT_EQ(rt_busy_count, before);
}

// The stop's wait goes on only when the other thread leaves its section;
// while the stop holds the run-time monitor no section can begin.
TEST_F(RunUnitStop, AStopWaitsForAnotherThreadsSection)
{
    std::atomic<int> state{0};
    side_thread busy([&] {
        rt_busy_enter();
        state = 1;
        while (state != 2)
            nap_ms(1);
        rt_busy_leave();
    });
    ASSERT_TRUE(eventually([&] { return state == 1; }));
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    side_thread stopper([&] {
        rt_monitors_use use;
        if (rt_busy_wait_for_others(rt_thread_area_current(), &use) && use.run_time) {
            holding = true;
            while (!release)
                nap_ms(1);
            rt_busy_wait_end(&use);
        }
    });
    EXPECT_FALSE(eventually([&] { return holding.load(); }, 50));
    state = 2;
    ASSERT_TRUE(eventually([&] { return holding.load(); }));
    side_thread newcomer([] {
        rt_busy_enter();
        rt_busy_leave();
    });
    EXPECT_FALSE(newcomer.finished_within(50));
    release = true;
    EXPECT_TRUE(newcomer.finished_within(2000));
    EXPECT_TRUE(stopper.finished_within(2000));
    EXPECT_TRUE(busy.finished_within(2000));
}

// A thread that ends inside its sections leaves them with its area, so a
// later stop does not wait for a thread that is gone.
TEST_F(RunUnitStop, SectionsEndWithTheAreaOfTheirThread)
{
    uint32_t before = rt_busy_count;
    std::thread t([] {
        rt_busy_enter();
        rt_busy_enter();
    });
    t.join();
    EXPECT_EQ(rt_busy_count, before);
    side_thread stopper([] {
        rt_monitors_use use;
        if (rt_busy_wait_for_others(nullptr, &use))
            rt_busy_wait_end(&use);
    });
    EXPECT_TRUE(stopper.finished_within(2000));
}

// A section begun inside another does not wait for the initialisation
// lock: the thread holding it may be waiting for this thread's sections.
TEST_F(RunUnitStop, ANestedSectionDoesNotWaitForTheInitialisationLock)
{
    std::atomic<int> stage{0};
    side_thread busy([&] {
        rt_busy_enter();
        stage = 1;
        while (stage != 2)
            nap_ms(1);
        rt_busy_enter();
        rt_busy_leave();
        rt_busy_leave();
    });
    ASSERT_TRUE(eventually([&] { return stage == 1; }));
    plat_lock_enter(rt_init_lock());
    stage = 2;
    EXPECT_TRUE(busy.finished_within(2000));
    plat_lock_leave(rt_init_lock());
    EXPECT_TRUE(busy.finished_within(2000));
}

TEST_F(RunUnitStop, ABusyStopperDoesNotWaitForItself)
{
    std::atomic<uint32_t> depth_after{99};
    side_thread stopper([&] {
        rt_busy_enter();
        rt_busy_enter();
        rt_monitors_use use;
        if (rt_busy_wait_for_others(rt_thread_area_current(), &use))
            rt_busy_wait_end(&use);
        rt_busy_drop();
        rt_busy_leave();
        rt_busy_leave();   // one too many changes nothing
        depth_after = rt_thread_area_current()->busy_depth;
    });
    ASSERT_TRUE(stopper.finished_within(2000));
    EXPECT_EQ(depth_after.load(), 0u);
    EXPECT_EXIT(
        {
            exit_after_ms(3000);
            rt_busy_enter();
            cobexit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

namespace {

std::vector<std::string> handled;
template <int Answer> int handler(void* context, uint32_t type, void* data)
{
    handled.push_back(std::to_string(Answer) + (context == &handled && type == 0x18000 && data == nullptr ? "" : "?"));
    return Answer;
}

} // namespace

TEST_F(RunUnitStop, ReservedMessageTypesAnswer181AndCallNoHandler)
{
    handled.clear();
    rt_message_node* node = cobpostmessageproc(rt_message_datetime_set, 0, handler<1>);
    ASSERT_NE(node, nullptr);
    struct { uint32_t type; int answer; } cases[] = {
        {0x18000, 181}, {0x18001, 181}, {0x8000, 181}, {0x28123 | 0x8000, 181}, {0x12345, 0}, {0, 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(cobsendmessage(&handled, c.type, nullptr), c.answer) << std::hex << c.type;
    EXPECT_TRUE(handled.empty());
    EXPECT_EQ(cobpostmessageproc(0x18002, 0, handler<1>), nullptr);
    EXPECT_EQ(cobpostmessageproc(0x8000, 0, handler<1>), nullptr);
    EXPECT_EQ(cobremovemessageproc(node), 0);
}

TEST_F(RunUnitStop, HandlersRunInPriorityOrderUntilOneAnswers)
{
    handled.clear();
    rt_message_node* late = cobpostmessageproc(rt_message_datetime_set, 5, handler<7>);
    rt_message_node* early = cobpostmessageproc(rt_message_datetime_set, 1, handler<0>);
    rt_message_node* last = cobpostmessageproc(rt_message_datetime_set, 5, handler<9>);
    rt_message_node* other = cobpostmessageproc(rt_message_run_time_2, 0, handler<3>);
    EXPECT_EQ(rt_message_send(&handled, rt_message_datetime_set, nullptr), 7);
    EXPECT_EQ(handled, (std::vector<std::string>{"0", "7"}));

    EXPECT_EQ(cobremovemessageproc(late), 0);
    handled.clear();
    EXPECT_EQ(rt_message_send(&handled, rt_message_datetime_set, nullptr), 9);
    EXPECT_EQ(handled, (std::vector<std::string>{"0", "9"}));

    int not_a_node[4] = {};
    EXPECT_EQ(cobremovemessageproc(reinterpret_cast<rt_message_node*>(not_a_node)), 0);
    EXPECT_EQ(cobremovemessageproc(late), 0);   // already gone: left alone
    for (rt_message_node* n : {early, last, other})
        cobremovemessageproc(n);
    handled.clear();
    EXPECT_EQ(rt_message_send(&handled, rt_message_datetime_set, nullptr), 0);
    EXPECT_TRUE(handled.empty());
}

// A removed node's handle stays dead: removing through it again leaves
// alone the node posted since, which often takes the same address.
TEST_F(RunUnitStop, AStaleMessageHandleRemovesNothing)
{
    handled.clear();
    rt_message_node* old = cobpostmessageproc(rt_message_datetime_set, 1, handler<7>);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(cobremovemessageproc(old), 0);
    rt_message_node* fresh = cobpostmessageproc(rt_message_datetime_set, 1, handler<9>);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(cobremovemessageproc(old), 0);
    EXPECT_EQ(rt_message_send(&handled, rt_message_datetime_set, nullptr), 9);
    EXPECT_EQ(handled, std::vector<std::string>{"9"});
    cobremovemessageproc(fresh);
}

// A handler may remove nodes (its own and later ones) while the send walks.
TEST_F(RunUnitStop, AHandlerMayRemoveNodesDuringASend)
{
    handled.clear();
    static rt_message_node* self;
    static rt_message_node* next;
    self = cobpostmessageproc(rt_message_datetime_set, 1, [](void*, uint32_t, void*) {
        handled.push_back("self");
        cobremovemessageproc(self);
        cobremovemessageproc(next);
        return 0;
    });
    next = cobpostmessageproc(rt_message_datetime_set, 2, handler<4>);
    rt_message_node* after = cobpostmessageproc(rt_message_datetime_set, 3, handler<0>);
    EXPECT_EQ(rt_message_send(&handled, rt_message_datetime_set, nullptr), 0);
    EXPECT_EQ(handled, (std::vector<std::string>{"self", "0"}));
    handled.clear();
    EXPECT_EQ(rt_message_send(&handled, rt_message_datetime_set, nullptr), 0);
    EXPECT_EQ(handled, (std::vector<std::string>{"0"}));
    cobremovemessageproc(after);
}

// The ordinal-only entries are the routines themselves.
TEST(KernelOrdinals, TheLibrarysEntriesAreReachable)
{
    void* lib = plat_module_open(TARNRUN_LIBRARY);
    ASSERT_NE(lib, nullptr) << plat_module_error();
    for (uint32_t ordinal : {2134u, 2135u, 2136u, 3050u, 3051u, 3052u, 3053u, 3054u, 3055u, 3056u})
        EXPECT_NE(plat_module_symbol_by_ordinal(lib, ordinal), nullptr) << ordinal;
    for (const char* name : {"cobinit", "cobexit", "cobtidy", "cobthreadtidy", "cobthreadclearstack",
                             "cobpostmessageproc", "cobremovemessageproc", "cobsendmessage",
                             "kQt_rt_register_cancel_sort_comparison", "_kQinit", "kQ_thread_area_key"})
        EXPECT_NE(plat_module_symbol(lib, name), nullptr) << name;
    auto init_word = static_cast<const uint32_t*>(plat_module_symbol(lib, "_kQinit"));
    ASSERT_NE(init_word, nullptr);
    EXPECT_EQ(*init_word & 1, 1u);   // the loaded library started itself
    auto peek = reinterpret_cast<void* (*)(void*)>(const_cast<void*>(plat_module_symbol_by_ordinal(lib, 3051)));
    EXPECT_NE(peek(plat_module_symbol(lib, "kQ_thread_area_key")), nullptr);   // the loading thread has its area
    plat_module_close(lib);
}
