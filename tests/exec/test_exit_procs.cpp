// The C entries of exit procedures and the guarded call.
#include <gtest/gtest.h>
#include <vector>
#include "exec/error_procs.h"
#include "exec/exit_procs.h"
#include "kernel/run_unit_stop.h"
#include "exec/program_prologue.h"
#include "exec/program_storage.h"
#include "platform/jump.h"
#include "support/test_programs.h"

namespace {
std::vector<int> ran;
void proc_a() { ran.push_back(1); }
void proc_b() { ran.push_back(2); }
void proc_stop()
{
    ran.push_back(3);
    cobexit(0);
    ran.push_back(99);
}
} // namespace

TEST(ExitProcs, CEntriesAddFindAndRemoveByHandle)
{
    ran.clear();
    EXPECT_EQ(cobaddexitproc(2, 10, proc_a), nullptr);
    void* a = cobaddexitproc(1, 200, proc_a);      // rank 55
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(cobaddexitproc(1, 100, proc_a), a);   // same scope: the existing entry
    EXPECT_EQ(cobpostexitproc(190, proc_a), a);
    void* b = cobpostexitproc(300, proc_b);         // rank 0
    ASSERT_NE(b, nullptr);
    uint8_t rank = 99;
    ASSERT_NE(rt_plist_find(rt_exit_procs, reinterpret_cast<rt_plist_routine>(reinterpret_cast<void*>(proc_b)), &rank),
              nullptr);
    EXPECT_EQ(rank, 0);
    int local = 0;
    EXPECT_EQ(cobremoveexitproc(&local), 1);   // unknown: not read
    EXPECT_EQ(cobremoveexitproc(nullptr), 1);
    EXPECT_EQ(cobremoveexitproc(b), 0);
    EXPECT_EQ(cobremoveexitproc(b), 1);        // stale: not read (the sanitizer build checks)

    rt_thread_area* area = rt_thread_area_current();
    void* stopper = cobaddexitproc(1, 250, proc_stop);   // rank 5
    ASSERT_NE(stopper, nullptr);
    rt_exit_procs_run_high(area);
    EXPECT_EQ(ran, (std::vector<int>{3, 1}));   // the stop ended only its own procedure
    EXPECT_EQ(area->termination_state, 0u);
    EXPECT_EQ(cobremoveexitproc(a), 1);         // already run: taken out
    EXPECT_EQ(cobremoveexitproc(stopper), 1);
    rt_exit_procs_run_high(area);
    EXPECT_EQ(ran.size(), 2u);                  // nothing runs twice

    void* again = cobaddexitproc(1, 200, proc_b);
    rt_plist_routine gone[] = {reinterpret_cast<rt_plist_routine>(reinterpret_cast<void*>(proc_b))};
    rt_exit_procs_remove(gone, 1);
    EXPECT_EQ(cobremoveexitproc(again), 1);
}

namespace {
int reinstalls = 0;
void* reinstalled = reinterpret_cast<void*>(1);
void proc_reinstalls()
{
    // Being called, it is not added again: else the walk would meet it anew.
    if (++reinstalls > 3)
        return;
    reinstalled = cobaddexitproc(1, 200, proc_reinstalls);
}
} // namespace

TEST(ExitProcs, AProcedureThatInstallsItselfWhileBeingCalledRunsOnce)
{
    reinstalls = 0;
    ASSERT_NE(cobaddexitproc(1, 200, proc_reinstalls), nullptr);
    rt_exit_procs_run_high(rt_thread_area_current());
    EXPECT_EQ(reinstalls, 1);
    EXPECT_EQ(reinstalled, nullptr);
    rt_plist_routine gone[] = {reinterpret_cast<rt_plist_routine>(reinterpret_cast<void*>(proc_reinstalls))};
    rt_exit_procs_remove(gone, 1);
}

namespace {
int error_proc(char*) { return 1; }
} // namespace

// A handle names one entry for ever: once its procedure is removed or has
// run, the handle answers 1 and leaves alone the entry added next, which
// the memory manager often places at the same address.
TEST(ExitProcs, AStaleHandleRemovesNothing)
{
    rt_thread_area* area = rt_thread_area_current();
    for (bool by_running : {false, true}) {
        SCOPED_TRACE(by_running ? "after its run" : "after its removal");
        void* old = cobaddexitproc(1, 200, proc_a);
        ASSERT_NE(old, nullptr);
        if (by_running)
            rt_exit_procs_run_high(area);
        else
            ASSERT_EQ(cobremoveexitproc(old), 0);
        void* fresh = cobaddexitproc(1, 200, proc_b);
        ASSERT_NE(fresh, nullptr);
        EXPECT_NE(fresh, old);
        EXPECT_EQ(cobremoveexitproc(old), 1);
        ran.clear();
        rt_exit_procs_run_high(area);
        EXPECT_EQ(ran, std::vector<int>{2});
    }

    // Error procedures' handles are never answered again either.
    void* first = cobadderrorproc(1, 10, error_proc);
    ASSERT_NE(first, nullptr);
    rt_plist_routine gone[] = {reinterpret_cast<rt_plist_routine>(reinterpret_cast<void*>(error_proc))};
    rt_error_procs_remove(gone, 1);
    void* second = cobadderrorproc(1, 10, error_proc);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    rt_error_procs_remove(gone, 1);
}

namespace {
void* frame_seen;
void record_frame() { frame_seen = rt_thread_area_current()->current_frame; }
void record_frame_low() { frame_seen = rt_thread_area_current()->current_frame; }

// STOP RUN, back at an alternative stop point.
__attribute__((noinline)) void stop_run_to_alternative_stop(rt_thread_area* const area)
{
    static plat_jump_buffer stop;
    const uint32_t flags = area->termination_flags;
    if (plat_jump_save(&stop) == 0) {
        area->alt_stop_point = &stop;
        area->alt_stop_active = 1;
        cobexit(0);
    }
    area->alt_stop_point = nullptr;
    area->termination_flags = flags;
}
} // namespace

// A STOP RUN from a nested program runs the exit procedures with the
// program stack unwound to its outermost activation: the alternative stop
// point runs ranks 0-127, the process end ranks 128-255.
TEST(ExitProcs, TheyFindTheChainUnwoundToItsOutermostActivation)
{
    struct row {
        const char* what;
        int priority;
        void (*procedure)();
        bool by_stop;
    };
    const row rows[] = {
        {"STOP RUN, ranks 0-127", 200, record_frame, true},
        {"ranks 128-255", 50, record_frame_low, false},
    };
    rt_thread_area* area = rt_thread_area_current();
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        test_program p("NESTED");
        test_activation outer(p), middle(p), inner(p);
        void* before = area->current_frame;
        ASSERT_EQ(before, nullptr);
        _kQgprogchain(&outer.frame);
        _kQgprogchain(&middle.frame);
        _kQgprogchain(&inner.frame);
        frame_seen = nullptr;
        ASSERT_NE(cobaddexitproc(1, r.priority, r.procedure), nullptr);
        if (r.by_stop) {
            stop_run_to_alternative_stop(area);
        } else {
            rt_exit_procs_run_low(area);
        }
        EXPECT_EQ(frame_seen, &outer.frame);
        EXPECT_EQ(inner.frame.program_ref.caller, nullptr);    // dropped
        EXPECT_EQ(middle.frame.program_ref.caller, nullptr);
        chain_unwind(area, nullptr);
    }
}
